// The in-memory model of a parsed Gerber file: the drawing commands in file
// order and the tables gathered while reading. Read-only once parsed.
//
// Units: every coordinate, offset, size, macro value and step distance is in
// the file's own unit (State.Units), never converted. A file has one unit:
// the last MO, G70 or G71 statement (a change after coordinate data is noted),
// inch when it has none.
//
// Coordinates are absolute: incremental files are resolved while reading, and
// trailing-zero omission and the decimal count are applied.
//
// The command stream is flat. The painter keeps a current point (start (0, 0),
// updated by every Move, Draw, Arc and Flash that gives X or Y), a current
// aperture, a polarity (dark) and an aperture transform (identity), and sets
// them as the state commands come. Regions never straddle a step and repeat, a
// block or a polarity change: the reader closes them first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gerber/error.h"

namespace gerber {

// The unit of a file's coordinates, sizes and offsets.
enum class Unit : uint8_t { Millimetre, Inch };

// "MM" or "IN", as the unit statement writes it.
std::string_view UnitName(Unit unit);

struct CoordinateFormat {
  int64_t Integer = 0;  // integer digits: used only to pad trailing-zero coordinates
  int64_t Decimal = 0;  // decimal digits: coordinates without a point are divided by 10^Decimal
  // Trailing zeros omitted (FST): digit text is right-padded to Integer + Decimal digits.
  bool TrailingZeros = false;
  bool operator==(const CoordinateFormat&) const = default;
};

enum class CommandType : uint8_t {
  Move,  // D02: to (X, Y); inside a region it closes the contour and starts the next
  // D01 under G01 (G10-G12 too): a straight stroke, or a straight contour
  // segment in a region (where D03 is read as D01, as gerbv does).
  Draw,
  Flash,   // D03: the current aperture at (X, Y)
  Select,  // Dnn: D becomes the current aperture
  // D01 under G02/G03: a circular stroke (or contour segment) from the current
  // point to (X, Y) about the current point + (I, J), in Direction under
  // Quadrant. End = start under Multi is a full circle.
  Arc,
  RegionBegin,  // G36: Move/Draw/Arc up to RegionEnd are contours, filled as one object
  RegionEnd,    // G37, or added at the end of the input when a region is open
  Polarity,     // %LP: Dark is the polarity of every later object
  Transform,    // %LM/%LR/%LS: State.Transforms[Index] is the aperture transform from here on
  // %SR with copies: the objects up to StepRepeatEnd are laid down as
  // State.StepRepeats[Index] says. Never nested, never inside a block. Every
  // copy starts from the state (aperture, polarity, transform) in force at
  // StepRepeatBegin; after StepRepeatEnd the state is what the commands left.
  StepRepeatBegin,
  StepRepeatEnd,  // %SR*%, %SRX1Y1..*%, a new SR, M02 or the end of the input
};

enum class ArcDirection : uint8_t { Clockwise, CounterClockwise };  // G02, G03 (Y up)
// The last G74/G75 before the arc; Unset when the file gave neither.
enum class QuadrantMode : uint8_t { Unset, Single, Multi };

struct GerberCommand {
  CommandType Type = CommandType::Move;
  std::optional<double> X;  // file units, absolute; absent when the block gave no X
  std::optional<double> Y;
  // The block's last D word as written (Move/Draw/Flash/Arc: absent for bare
  // coordinates, which repeat the last D01/D02/D03); the aperture for Select.
  std::optional<int64_t> D;
  // Arc: the centre offset from the start point, as written (0 when absent;
  // single-quadrant arcs use |I| and |J|). 0 for every other command.
  double I = 0;
  double J = 0;
  ArcDirection Direction = ArcDirection::Clockwise;  // Arc only
  QuadrantMode Quadrant = QuadrantMode::Unset;       // Arc only
  bool Dark = true;                                  // Polarity only: LPD (true) or LPC
  uint32_t Index = 0;  // Transform, StepRepeatBegin: the entry in the state's table
  bool operator==(const GerberCommand&) const = default;
};

struct MacroPrimitive {
  int64_t Code = 0;
  std::vector<double> Modifiers;
  bool operator==(const MacroPrimitive&) const = default;
};

enum class ApertureKind : uint8_t {
  Standard,  // Template "C", "R", "O" or "P"; Modifiers are its parameters
  Macro,     // Template names a macro; Primitives is its body evaluated with Modifiers
  Block,     // %AB: Template is empty; State.Blocks[BlockIndex] holds its commands
};

struct Aperture {
  std::string Template;           // "C", "R", "O", "P", a macro name, or "" for a block
  std::vector<double> Modifiers;  // parameters in file order, sizes in file units
  ApertureKind Kind = ApertureKind::Standard;
  // Macro: the primitives in body order with every expression evaluated
  // ($1, $2, ... bound to Modifiers), comments and definitions left out;
  // empty when the macro was not defined before this aperture.
  std::vector<MacroPrimitive> Primitives{};
  uint32_t BlockIndex = 0;  // Block: index into State.Blocks
  bool operator==(const Aperture&) const = default;
};

struct Macro {
  std::string Name;
  // The body words, line breaks removed, as compiled for the apertures that
  // name the macro (Aperture::Primitives holds their evaluated primitives).
  std::vector<std::string> Words{};
  bool operator==(const Macro&) const = default;
};

// %SRXnxYnyIdxJdy: nx × ny copies, copy (i, j) shifted by (i·StepX, j·StepY),
// i the outer loop. Counts of 0 or less read as 1; huge counts saturate.
struct StepRepeat {
  int64_t CountX = 1;
  int64_t CountY = 1;
  double StepX = 0;  // file units
  double StepY = 0;
  bool operator==(const StepRepeat&) const = default;
};

// The aperture transform in force (absolute values, not cumulative): mirror
// first, then rotate, then scale, all about the aperture origin. Applies to
// flashes and to the aperture of draws and arcs, never to coordinates or regions.
struct ApertureTransform {
  bool MirrorX = false;  // LMX, LMXY: x -> -x
  bool MirrorY = false;  // LMY, LMXY: y -> -y
  double Rotation = 0;   // LR, degrees counter-clockwise
  double Scale = 1;      // LS
  bool operator==(const ApertureTransform&) const = default;
};

// One remark of the reader: the line it concerns (from 1; 0 for the file as
// a whole) and what it says.
struct Note {
  int64_t Line = 0;
  std::string Text;
  bool operator==(const Note&) const = default;
};
inline constexpr size_t kMaxNotes = 200;

// The legacy image parameters. Negative (IPNEG): the image is inverted
// within the file's extent. The others make one map of the whole image
// (positions and apertures, in file units), applied in this order: mirror
// (MI: A1 x -> -x, B1 y -> -y), scale (SF), offset (OF), rotation (IR, degrees
// counter-clockwise, a multiple of 90) and axis swap (AS AYBX: x <-> y).
struct ImageParameters {
  bool Negative = false;
  bool MirrorA = false;
  bool MirrorB = false;
  double ScaleA = 1;
  double ScaleB = 1;
  double OffsetA = 0;
  double OffsetB = 0;
  int Rotation = 0;
  bool SwapAxes = false;
  bool operator==(const ImageParameters&) const = default;
};

struct GerberState {
  std::unordered_map<int64_t, Aperture> Apertures;
  std::unordered_map<std::string, Macro> Macros;
  CoordinateFormat FormatX;
  CoordinateFormat FormatY;
  Unit Units = Unit::Millimetre;
  std::vector<StepRepeat> StepRepeats{};        // indexed by StepRepeatBegin commands
  std::vector<ApertureTransform> Transforms{};  // indexed by Transform commands
  ImageParameters Image{};
  // The commands made between %ABDnn*% and its %AB*%, in their own frame:
  // flashing the block aperture at P paints them shifted by P. They are not
  // in the main command list. Nested blocks have entries of their own. Each
  // list is self-contained: it starts from no aperture, dark, identity, and
  // opens with the selection, polarity and transform in force at %ABDnn*%.
  // The state left inside is re-issued in the enclosing list after it.
  std::vector<std::vector<GerberCommand>> Blocks{};
  // What was passed over or read in a tolerant way (image parameters that
  // cannot be read, undefined macros, malformed words, ...), one line each in
  // file order; at most kMaxNotes, NotesDropped counts the rest.
  std::vector<Note> Notes{};
  size_t NotesDropped = 0;
  // Whether the file has a unit statement (MO, G70 or G71). Without one it
  // is read as inch, the unit of the legacy files that lack it.
  bool UnitsStated = false;
  bool operator==(const GerberState&) const = default;
};

struct GerberFile {
  std::vector<GerberCommand> Commands;
  GerberState State;

  bool operator==(const GerberFile&) const = default;
};

// Millimetres per file unit: 25.4 for inch, 1 for millimetre.
double UnitMillimetres(const GerberState& state);

}  // namespace gerber
