/*
 * Checks the Gerber reader by comparing what it returns with values built by hand. Text goes
 * through ReadText or ReadGerber and files through ReadGerberFile; the resulting command list and
 * state are then matched against commands and apertures made by the small helpers below. Most
 * tests are tables of named cases run by one loop, so a new rule is usually added as one more row.
 * The printers at the top make mismatches readable. The tests share only constants, so they can
 * run in any order; those with the DISABLED_ prefix measure large inputs and run only when asked
 * for.
 */
#include "gerber/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gerber/numbers.h"
#include "support/process.h"
#include "support/read_text.h"

namespace gerber {

// Readable failure messages for command lists.
void PrintTo(const GerberCommand& c, std::ostream* os) {
  // The numeric value of the command type indexes this list directly, so the names must stand in
  // the order of the enumerators. A new enumerator without a name here would read past the end of
  // the array.
  static constexpr const char* kTypeNames[] = {
      "MOVE",
      "DRAW",
      "FLASH",
      "SELECT",
      "ARC",
      "REGION_BEGIN",
      "REGION_END",
      "POLARITY",
      "TRANSFORM",
      "STEP_REPEAT_BEGIN",
      "STEP_REPEAT_END",
  };
  *os << kTypeNames[static_cast<size_t>(c.Type)];
  // Tests whether the coordinate is present, not whether it is nonzero: an X of 0 is printed,
  // while an axis the block did not write prints nothing. The two are different commands.
  if (c.X) {
    *os << " X=" << *c.X;
  }
  if (c.Y) {
    *os << " Y=" << *c.Y;
  }
  if (c.D) {
    *os << " D=" << *c.D;
  }
  if (c.Type == CommandType::Arc) {
    *os << " I=" << c.I << " J=" << c.J << (c.Direction == ArcDirection::Clockwise ? " CW" : " CCW")
        << " Q" << static_cast<int>(c.Quadrant);
  }
  if (c.Type == CommandType::Polarity) {
    *os << (c.Dark ? " dark" : " clear");
  }
  // An index of 0 prints nothing, so the first transform or step and repeat appears without a
  // number and the second as #1.
  if (c.Index != 0) {
    *os << " #" << c.Index;
  }
}

// GoogleTest finds these printers by argument-dependent lookup, which is why they stand in the
// namespace of the types they print and not in the unnamed one below.
void PrintTo(const MacroPrimitive& p, std::ostream* os) {
  *os << p.Code << ":";
  for (double m : p.Modifiers) {
    *os << " " << m;
  }
}

void PrintTo(const Aperture& a, std::ostream* os) {
  *os << "\"" << a.Template << "\" kind " << static_cast<int>(a.Kind) << " (";
  for (double m : a.Modifiers) {
    *os << " " << m;
  }
  *os << " ) block " << a.BlockIndex << " primitives {";
  for (const MacroPrimitive& p : a.Primitives) {
    *os << " [";
    // Calls the overload for primitives by name, so that one has to be declared above this
    // function.
    PrintTo(p, os);
    *os << "]";
  }
  *os << " }";
}

}  // namespace gerber

namespace {

using gerber::Aperture;
using gerber::ArcDirection;
using gerber::CommandType;
using gerber::CoordinateFormat;
using gerber::GerberCommand;
using gerber::GerberFile;
using gerber::Macro;
using gerber::MacroPrimitive;
using gerber::Note;
using gerber::QuadrantMode;
using testing_support::ReadText;
using Commands = std::vector<GerberCommand>;

// Stands for an axis or D word that the block did not write. An absent axis keeps the current
// position, so it must not be replaced by 0 in an expected command.
constexpr std::nullopt_t kNone = std::nullopt;
// The value a D code takes when its digits exceed 64 bits: the reader clamps instead of wrapping
// around. Likewise kInf below is what a coordinate or size becomes when its digits exceed the
// range of a double.
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
const double kInf = std::numeric_limits<double>::infinity();

// Without a D argument this is the move made by coordinates that come before any operation code. A
// move written with D02 needs the 2 passed explicitly, or the comparison fails.
GerberCommand moveTo(std::optional<double> x, std::optional<double> y,
                     std::optional<int64_t> d = kNone) {
  return {CommandType::Move, x, y, d};
}
// The D number is kept apart from the type because they can differ: X1D01D07 is a draw carrying 7,
// and a D03 inside a region is a draw carrying 3.
GerberCommand drawTo(std::optional<double> x, std::optional<double> y, int64_t d = 1) {
  return {CommandType::Draw, x, y, d};
}
GerberCommand flashAt(std::optional<double> x, std::optional<double> y, int64_t d = 3) {
  return {CommandType::Flash, x, y, d};
}
// A selection has no coordinates of its own. A block such as D10X5 therefore gives two commands,
// this one and then a move that also carries the 10.
GerberCommand selection(int64_t d) {
  return {CommandType::Select, kNone, kNone, d};
}
// A block of bare coordinates: the operation is the last D01/D02/D03's.
GerberCommand bare(CommandType type, std::optional<double> x, std::optional<double> y) {
  return {type, x, y, kNone};
}
// Pass kNone as the last argument for an arc that comes from a block without a D word. Offsets
// left out in the text are expected as 0, not as the previous arc's.
GerberCommand arcTo(std::optional<double> x, std::optional<double> y, double i, double j,
                    ArcDirection direction, QuadrantMode quadrant, std::optional<int64_t> d = 1) {
  GerberCommand c{CommandType::Arc, x, y, d};
  c.I = i;
  c.J = j;
  c.Direction = direction;
  c.Quadrant = quadrant;
  return c;
}
// Index points into a table of the state, such as Transforms or StepRepeats; the region and
// repeat-end commands leave it at 0.
GerberCommand stateCommand(CommandType type, uint32_t index = 0) {
  GerberCommand c{type, kNone, kNone, kNone};
  c.Index = index;
  return c;
}
// Dark is set here because it is the one field that tells the two polarity commands apart.
GerberCommand polarity(bool dark) {
  GerberCommand c{CommandType::Polarity, kNone, kNone, kNone};
  c.Dark = dark;
  return c;
}
const GerberCommand kRegionBegin = stateCommand(CommandType::RegionBegin);
const GerberCommand kRegionEnd = stateCommand(CommandType::RegionEnd);
const GerberCommand kRepeatEnd = stateCommand(CommandType::StepRepeatEnd);
constexpr ArcDirection kCw = ArcDirection::Clockwise;
constexpr ArcDirection kCcw = ArcDirection::CounterClockwise;

// Kind, Primitives and BlockIndex stay at their defaults, so this describes an aperture that was
// not made from a macro or a block.
Aperture standard(std::string type, std::vector<double> modifiers) {
  Aperture a;
  a.Template = std::move(type);
  a.Modifiers = std::move(modifiers);
  return a;
}
// The modifiers are the parameters given in the AD statement, while the primitives hold the
// macro's values after evaluation. An undefined macro is expected with an empty primitive list,
// not as an absent aperture.
Aperture macroAperture(std::string type, std::vector<double> modifiers,
                       std::vector<MacroPrimitive> primitives) {
  Aperture a = standard(std::move(type), std::move(modifiers));
  a.Kind = gerber::ApertureKind::Macro;
  a.Primitives = std::move(primitives);
  return a;
}
// The words are the raw text of the body without their closing asterisks. Variables and
// expressions remain unevaluated here; their values belong to the aperture that uses the macro.
Macro macroRecord(std::string name, std::vector<std::string> words) {
  Macro m;
  m.Name = std::move(name);
  m.Words = std::move(words);
  return m;
}

// With the 2.3 format the last three digits are decimals, so X500Y250 is (0.5, 0.25). The lines
// cover three kinds of aperture, a bare coordinate block and a D01 with no coordinates.
const char* const kWorkedExample[] = {
    "G04 Example paste layer*",
    "%FSLAX23Y23*%",
    "%MOMM*%",
    "%ADD10C,0.5*%",
    "%ADD11R,1.2X0.8*%",
    "%AMDOT*",
    "1,1,0.3,0,0*",
    "%",
    "%ADD12DOT*%",
    "D10*",
    "X500Y250D03*",
    "D11*",
    "X100Y100D02*",
    "G01X900D01*",
    "X900Y700*",
    "D01*",
    "M02*",
};

// The bound of 17 is part of the parameter type, so adding or removing a line of the example stops
// the build until the number here is changed too.
std::string joined(const char* const (&lines)[17], const std::string& separator) {
  std::string text;
  for (const char* line : lines) {
    // The separator also follows the last line. A caller that wants no final line break has to
    // remove it.
    text.append(line).append(separator);
  }
  return text;
}

GerberFile workedExampleResult() {
  GerberFile want = GerberFile{};
  // The selections, the two codes G01 and M02, and the data blocks reduce to seven commands:
  // X900D01 leaves Y unset, X900Y700 repeats the draw without a D number, and the lone D01 is a
  // draw with neither axis.
  want.Commands = {
      selection(10),        flashAt(0.5, 0.25), selection(11),
      moveTo(0.1, 0.1, 2),  drawTo(0.9, kNone), bare(CommandType::Draw, 0.9, 0.7),
      drawTo(kNone, kNone),
  };
  want.State.FormatX = CoordinateFormat{2, 3};
  want.State.FormatY = CoordinateFormat{2, 3};
  want.State.Units = gerber::Unit::Millimetre;
  want.State.UnitsStated = true;
  want.State.Apertures[10] = standard("C", {0.5});
  want.State.Apertures[11] = standard("R", {1.2, 0.8});
  // The circle's missing rotation is completed with 0.
  want.State.Apertures[12] = macroAperture("DOT", {}, {{1, {1, 0.3, 0, 0, 0}}});
  // The macro keeps the word as written, with four values after the code, while the aperture above
  // holds the completed list of five parameters less the code.
  want.State.Macros["DOT"] = macroRecord("DOT", {"1,1,0.3,0,0"});
  return want;
}

// Commands and state are compared separately, so that a failure shows which half differs and the
// command list is printed by the readable printer.
TEST(ReadGerber, ReadsTheWorkedExample) {
  const GerberFile got = ReadText(joined(kWorkedExample, "\n"));
  const GerberFile want = workedExampleResult();
  EXPECT_EQ(got.Commands, want.Commands);
  EXPECT_EQ(got.State, want.State);
}

// Line breaks are no part of the format: the same file with CR LF, with no
// final line feed, or written as one single line reads the same.
TEST(ReadGerber, ReadsTheWorkedExampleWhateverItsLineBreaks) {
  const GerberFile want = workedExampleResult();
  // The empty separator turns the example into one line, so the reader has to rely on asterisks
  // and percent signs alone to split it.
  for (const std::string& separator : {std::string("\r\n"), std::string("")}) {
    // The separators are invisible in a failure message, so the trace names them by length: 2 for
    // CR LF, 0 for none.
    SCOPED_TRACE("separator size " + std::to_string(separator.size()));
    const GerberFile got = ReadText(joined(kWorkedExample, separator));
    EXPECT_EQ(got.Commands, want.Commands);
    EXPECT_EQ(got.State, want.State);
  }
  std::string noFinalBreak = joined(kWorkedExample, "\n");
  // Removes the line feed that joined puts after M02.
  noFinalBreak.pop_back();
  EXPECT_EQ(ReadText(noFinalBreak), want);
}

// A new file, read as inch for want of a unit statement.
GerberFile newInchFile() {
  // The unit has to be set here because a default GerberFile is in millimetres. Inch is what the
  // reader decides when the text ends without a unit statement; UnitsStated stays at its default.
  GerberFile file = GerberFile{};
  file.State.Units = gerber::Unit::Inch;
  return file;
}

TEST(ReadGerber, EmptyOrBlankTextGivesANewFile) {
  EXPECT_EQ(ReadText(""), newInchFile());
  // Blocks holding only blanks, and empty blocks between two asterisks, make no commands and no
  // notes.
  EXPECT_EQ(ReadText(" \r\n\t\n*\n**"), newInchFile());
  // Pins the default that newInchFile has to override; without the difference the two checks above
  // would not show that the reader chooses the unit.
  EXPECT_EQ(gerber::UnitName(GerberFile{}.State.Units), "MM");
}

// One row of a command table: the name appears in the failure message, the text is the complete
// input, and want is the complete list, so an unexpected extra command fails as well.
struct CommandCase {
  std::string name;
  std::string text;
  Commands want;
};

// Reads the rows independently, so no modal state passes from one to the next. Only commands are
// compared: a row whose text should leave a note or change the state needs a separate check. A
// failing row does not stop the others.
void expectCommands(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    EXPECT_EQ(ReadText(c.text).Commands, c.want) << c.name << ": " << c.text;
  }
}

// These rows fix which words make a command. Codes from 10 up select, 1 to 3 operate, and the
// other low codes do nothing alone. A fraction is cut off, so D1.7 draws, while D0.9 becomes 0 and
// does nothing. The largest selectable code is 2147483647; one more selects nothing.
TEST(ReadGerber, DataBlocks) {
  // A sign inside a number spoils the value, so X100-200 reads as 0 and not as 100. For a repeated
  // letter the last word wins: X1X2Y3Y4D03 flashes at (2, 4). The row with a NUL passes its
  // length, 7, because a plain literal would end at that byte.
  expectCommands({
      {"D code below 10 does nothing", "D05*", {}},
      {"D01 alone draws", "D01*", {drawTo(kNone, kNone)}},
      {"D02 alone moves", "D02*", {moveTo(kNone, kNone, 2)}},
      {"D03 alone flashes", "D03*", {flashAt(kNone, kNone)}},
      {"selection", "D10*", {selection(10)}},
      {"selection with leading zero", "D010*", {selection(10)}},
      {"selection with plus sign", "D+12*", {selection(12)}},
      {"minus sign is no selection", "D-12*", {}},
      {"selection and coordinates in one block", "D10X5*", {selection(10), moveTo(5, kNone, 10)}},
      {"old selection form", "G54D10*", {selection(10)}},
      {"old selection form, leading zero", "G054D11*", {selection(11)}},
      {"old form with a low code", "G54D05*", {}},
      {"other G code before a D code", "G55D10*", {selection(10)}},
      {"coordinates without D word", "X1Y2*", {moveTo(1, 2)}},
      {"bare coordinates repeat the last operation",
       "D01*X1Y2*",
       {drawTo(kNone, kNone), bare(CommandType::Draw, 1, 2)}},
      {"fractional D draws", "X1D1.7*", {drawTo(1, kNone, 1)}},
      {"fraction below one", "D0.9*", {}},
      {"two blocks on a line", "X1D03*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
      {"plus sign", "X+100Y5*", {moveTo(100, 5)}},
      {"sign alone reads as 0", "X+*Y-*", {moveTo(0, kNone), moveTo(kNone, 0)}},
      {"minus inside the value", "X100-200D03*", {flashAt(0, kNone)}},
      {"later word of a letter wins", "X1X2Y3Y4D03*", {flashAt(2, 4)}},
      {"other D code after D01", "X1D01D07*", {drawTo(1, kNone, 7)}},
      {"later operation wins", "X1D03D02*", {moveTo(1, kNone, 2)}},
      {"D beyond 64 bits", "D99999999999999999999*", {}},
      {"D beyond 31 bits selects nothing", "D2147483648*D2147483647*", {selection(2147483647)}},
      {"arc", "G03X100Y200I50J-50D01*", {arcTo(100, 200, 50, -50, kCcw, QuadrantMode::Unset)}},
      {"region",
       "G36*X0Y0D02*X100Y0D01*G37*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(100, 0), kRegionEnd}},
      {"codes without words", "G01*G75*M02*G90*", {}},
      {"comment", "G04 X5 Y5 D03*", {}},
      {"comment, short and long codes", "G4 X5*G004 X5*", {}},
      {"G40 is no comment", "G40X5*", {moveTo(5, kNone)}},
      {"comment with a percent sign", "G04 50% X1*X2D03*", {flashAt(2, kNone)}},
      {"comment ends at its line", "G04 no asterisk X1\nX2D03*", {flashAt(2, kNone)}},
      {"attribute values are not scanned", "%TO.C,D4*%%TA.X1*%%LPD*%", {}},
      {"blanks around a block", "  X1D03  \r\n", {flashAt(1, kNone)}},
      {"unicode blanks around a block",
       "\xC2\xA0"
       "D10\xE3\x80\x80*",
       {selection(10)}},
      {"a line end does not end a block", "X1\nY2\r\nD03", {flashAt(1, 2)}},
      {"lower-case letters are no words", "x1y2d03*", {}},
      {"NUL inside a block", std::string("X1\0D03*", 7), {flashAt(1, kNone)}},
      {"data after a parameter on its line", "%MOMM*%X1D03*", {flashAt(1, kNone)}},
  });
}

// With leading zeros omitted the decimals are counted from the right: 150 in format 2.2 is 1.50.
// With trailing zeros omitted the digits are first filled up to four, so 150 becomes 1500 and
// reads as 15. In the incremental row the second statement replaces the first, and 0.15 added
// twice gives 0.3.
TEST(ReadGerber, CoordinateFormat) {
  expectCommands({
      {"no format: digits as they stand", "X150Y-7*", {moveTo(150, -7)}},
      {"two decimals", "%FSLAX22Y22*%X150Y-150*", {moveTo(1.5, -1.5)}},
      {"a point ignores the format", "%FSLAX22Y22*%X1.5Y.25*", {moveTo(1.5, 0.25)}},
      {"axes apart", "%FSLAX24Y35*%X12345Y12345*", {moveTo(1.2345, 0.12345)}},
      {"trailing zeros omitted", "%FSTAX22Y22*%X150Y-15*", {moveTo(15, -15)}},
      {"incremental",
       "%FSLAX22Y22*%%FSLIX33Y33*%X150*X150*",
       {moveTo(0.15, kNone), moveTo(0.3, kNone)}},
      {"extra counts", "%FSLAN2X34Y34*%X150*", {moveTo(0.015, kNone)}},
      {"format takes effect from where it stands",
       "X150*%FSLAX22Y22*%X150*",
       {moveTo(150, kNone), moveTo(1.5, kNone)}},
  });
  // X and Y use different digit counts so that a swap of the axes would show.
  const GerberFile file = ReadText("%FSLAX24Y35*%");
  EXPECT_EQ(file.State.FormatX, (CoordinateFormat{2, 4}));
  EXPECT_EQ(file.State.FormatY, (CoordinateFormat{3, 5}));
  // The third member records that trailing zeros are omitted. The second FS statement has to
  // replace both the digit counts and this setting.
  EXPECT_EQ(ReadText("%FSLAX23Y23*%%FSTAX45Y45*%").State.FormatX, (CoordinateFormat{4, 5, true}));
}

// The unit is a property of the whole file. A statement that comes after coordinates still decides
// it, which is why the fourth row ends in inches although its data follows MOMM.
TEST(ReadGerber, UnitIsTheLastStatement) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "IN"},
      {"%MOIN*%", "IN"},
      {"%MOMM*%", "MM"},
      {"%MOMM*%X1D03*%MOIN*%", "IN"},
      {"%MOIN*%%MOMM*%", "MM"},
  };
  for (const auto& [text, units] : cases) {
    EXPECT_EQ(gerber::UnitName(ReadText(text).State.Units), units) << text;
  }
}

TEST(ReadGerber, ApertureDefinitions) {
  // A row without an expected aperture means that the statement defines nothing at all; code is
  // then used only for a lookup whose result is not read.
  struct Case {
    std::string text;
    int64_t code;
    std::optional<Aperture> want;
  };
  // C, R and P are standard templates. An unknown name such as Ro or C1 still makes a macro
  // aperture, and its parameter may be negative, whereas a negative or unreadable circle size
  // leaves the code undefined.
  const Case cases[] = {
      // What each statement says is ParseApertureDefinition's; here, what
      // the definition makes: a standard aperture, a macro's (by any other
      // name, evaluated when defined), a redefinition, nothing.
      {"%ADD10C,0.5*%", 10, standard("C", {0.5})},
      {"%ADD11R,1.2X0.8*%", 11, standard("R", {1.2, 0.8})},
      {"%ADD17P,1X6X30X0.2*%", 17, standard("P", {1, 6, 30, 0.2})},
      {"%ADD12DOT*%", 12, macroAperture("DOT", {}, {})},
      {"%ADD16Ro,1*%", 16, macroAperture("Ro", {1}, {})},
      {"%ADD15C1,-1*%", 15, macroAperture("C1", {-1}, {})},
      {"%ADD18 C ,1 X 2 *%", 18, standard("C", {1, 2})},
      {"%ADD10C,1*%%ADD10R,2X3*%", 10, standard("R", {2, 3})},
      {"%ADD13C,-0.5*%", 13, kNone},
      {"%ADD20C,abc*%", 20, kNone},
      {"%ADD10,5*%", 10, kNone},
  };
  for (const Case& c : cases) {
    // The reference binds to a member of the returned temporary, which keeps the whole file alive
    // until the end of the loop body; the iterator found below depends on that.
    const auto& apertures = ReadText(c.text).State.Apertures;
    const auto found = apertures.find(c.code);
    if (!c.want) {
      // The entire map has to be empty, so a malformed statement cannot pass by being stored under
      // some other code.
      EXPECT_TRUE(apertures.empty()) << c.text;
      continue;
    }
    // Must stop the test on failure, since the next line dereferences the iterator.
    ASSERT_NE(found, apertures.end()) << c.text;
    EXPECT_EQ(found->second, *c.want) << c.text;
    // In the redefinition row two statements name D10, so one remaining entry shows that the
    // second replaced the first.
    EXPECT_EQ(apertures.size(), 1U) << c.text;
  }
}

TEST(ReadGerber, ApertureMacros) {
  // The rows differ mainly in where the macro closes and how its words are broken across lines.
  // Blanks inside a word are kept, which is why an indented closing percent sign leaves a word
  // holding just a tab.
  struct Case {
    std::string name;
    std::string text;
    Macro want;
  };
  // Words holds the body, line breaks removed, for evaluation.
  const Case cases[] = {
      {"closed by a lone percent line", "%AMDOT*\n1,1,0.3,0,0*\n%\n",
       macroRecord("DOT", {"1,1,0.3,0,0"})},
      {"closed at the end of its last primitive",
       "%AMRR*\n1,1,$1+$1,$2,$3*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n",
       macroRecord("RR", {"1,1,$1+$1,$2,$3", "20,1,$1+$1,$8,$9,$2,$3,0"})},
      {"on one line", "%AMOC8*5,1,8,0,0,1.08239X$1,22.5*%",
       macroRecord("OC8", {"5,1,8,0,0,1.08239X$1,22.5"})},
      {"spaces after commas", "%AMS*\n1, 0.5, 0, 0*\n%", macroRecord("S", {"1, 0.5, 0, 0"})},
      {"comments and definitions have code 0",
       "%AMC*\n0 comment, with comma*\n$4=$1x0.5*\n1,1,$4,0,0*%",
       macroRecord("C", {"0 comment, with comma", "$4=$1x0.5", "1,1,$4,0,0"})},
      {"a primitive continued on the next lines", "%AMP*\n4,1,3,\n0,0,\n1,0,\r\n0,1,0,0,\n0*%",
       macroRecord("P", {"4,1,3,0,0,1,0,0,1,0,0,0"})},
      {"indented primitives", "%AMI*\n  1,1,1,0,0*\n\t%", macroRecord("I", {"  1,1,1,0,0", "\t"})},
      {"blank lines make no primitive", "%AMB*\n1,1,1,0,0*\n\n \n%",
       macroRecord("B", {"1,1,1,0,0", " "})},
      {"unclosed at the end of the file", "%AMU*\n1,1,1,0,0*\nX1D03*",
       macroRecord("U", {"1,1,1,0,0", "X1D03"})},
      {"name keeps its blanks", "%AM A B *1,1*%", macroRecord(" A B ", {"1,1"})},
      {"later macro of the same name wins", "%AMM*1,1,1,0,0*%%AMM*21,1,2,1,0,0,0*%",
       macroRecord("M", {"21,1,2,1,0,0,0"})},
  };
  for (const Case& c : cases) {
    const GerberFile file = ReadText(c.text);
    // The row that defines M twice also has to end with one macro, holding the later body.
    ASSERT_EQ(file.State.Macros.size(), 1U) << c.name;
    const auto found = file.State.Macros.find(c.want.Name);
    ASSERT_NE(found, file.State.Macros.end()) << c.name;
    EXPECT_EQ(found->second, c.want) << c.name;
    // A body word must not be taken for data. In the unclosed row X1D03 is swallowed as a macro
    // word, so no flash comes from it.
    EXPECT_TRUE(file.Commands.empty()) << c.name;
  }
}

// KiCad closes every macro with "*%" on its last primitive line; what follows
// is read as usual.
TEST(ReadGerber, ReadsOnAfterAMacroClosedOnItsLastLine) {
  // If the closing percent sign were overlooked, the two definitions, the flash and the unit
  // statement would all end up as words of the macro, and the checks below would find them absent.
  const GerberFile file = ReadText(
      "%AMRR*\n1,1,$1+$1,$2,$3*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n"
      "%ADD10RR,0.5*%\n%ADD11C,1*%\nD10*\nX1Y1D03*\n%MOIN*%\n");
  EXPECT_EQ(file.Commands, (Commands{selection(10), flashAt(1, 1)}));
  // $1 = 0.5: diameter and width 1; $2, $3, $8, $9 are unbound, so 0.
  EXPECT_EQ(file.State.Apertures.at(10),
            macroAperture("RR", {0.5}, {{1, {1, 1, 0, 0, 0}}, {20, {1, 1, 0, 0, 0, 0, 0}}}));
  EXPECT_EQ(file.State.Apertures.at(11), standard("C", {1}));
  EXPECT_EQ(gerber::UnitName(file.State.Units), "IN");
}

// The KiCad 6 boards' files, kept once under tests/fixtures/kicad6-*.
std::string fixture(const std::string& board, const std::string& name) {
  return testing_support::SourcePath("tests/fixtures/" + board + "/" + name);
}

TEST(ReadGerberFile, ReadsKiCadCustomPads) {
  // Reads a board whose pads are drawn by macros, so one file exercises the 4.6 format, parameter
  // binding, and a long outline spread over several lines.
  const auto parsed =
      gerber::ReadGerberFile(fixture("kicad6-custom-pads", "custom_pads_test-F_Paste.gtp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
  const GerberFile& file = parsed.value();
  EXPECT_EQ(file.Commands,
            (Commands{selection(10), flashAt(133.3, -101.5), selection(11),
                      flashAt(139.948, -99.976), selection(12), flashAt(166.3, -72.5)}));
  EXPECT_EQ(file.State.FormatX, (CoordinateFormat{4, 6}));
  EXPECT_EQ(gerber::UnitName(file.State.Units), "MM");
  // RoundRect with negative corner parameters, evaluated: the body polygon,
  // four corner circles of diameter 2 × 0.26 and four edge lines.
  ASSERT_EQ(file.State.Apertures.size(), 3U);
  // The first parameter is the corner radius, then come the four corners as X and Y pairs, and the
  // last is the rotation. The circle and line sizes in the expected primitives are $1+$1, hence
  // 0.52.
  const std::vector<double> params = {0.26, -1.04, -1.34, 1.04, -1.34, 1.04, 1.34, -1.04, 1.34, 0};
  const std::vector<MacroPrimitive> roundRectPrimitives = {
      {4, {1, 4, -1.04, -1.34, 1.04, -1.34, 1.04, 1.34, -1.04, 1.34, -1.04, -1.34, 0}},
      {1, {1, 0.52, -1.04, -1.34, 0}},
      {1, {1, 0.52, 1.04, -1.34, 0}},
      {1, {1, 0.52, 1.04, 1.34, 0}},
      {1, {1, 0.52, -1.04, 1.34, 0}},
      {20, {1, 0.52, -1.04, -1.34, 1.04, -1.34, 0}},
      {20, {1, 0.52, 1.04, -1.34, 1.04, 1.34, 0}},
      {20, {1, 0.52, 1.04, 1.34, -1.04, 1.34, 0}},
      {20, {1, 0.52, -1.04, 1.34, -1.04, -1.34, 0}},
  };
  // The order of the primitives is part of the comparison; it follows the order of the words in
  // the macro body.
  EXPECT_EQ(file.State.Apertures.at(10), macroAperture("RoundRect", params, roundRectPrimitives));
  EXPECT_EQ(file.State.Apertures.at(11), standard("C", {2.6}));
  // FreePoly0 with $1 = 0: the outline of 139 vertices, its rotation 0.
  const Aperture& custom = file.State.Apertures.at(12);
  EXPECT_EQ(custom.Kind, gerber::ApertureKind::Macro);
  ASSERT_EQ(custom.Primitives.size(), 1U);
  // That is 283 values: exposure and vertex count, then 140 points of two values, then the
  // rotation. The count in the outline is 139 because the closing point is not included in it.
  EXPECT_EQ(custom.Primitives[0].Modifiers.size(), 2U + 2 * 140 + 1);
  // The message is evaluated only when the check fails, that is when there is a note, so front()
  // is not reached on an empty list.
  EXPECT_TRUE(file.State.Notes.empty()) << file.State.Notes.front().Text;

  // The body words keep their leading codes: comments (0), the outline, the
  // corner circles and the edge lines.
  const Macro& roundRect = file.State.Macros.at("RoundRect");
  // Cuts each body word at its first comma or blank: a comment word starting with 0 and a blank
  // gives 0, and a line primitive gives 20. This shows that comments stay in the stored body
  // although they make no primitive.
  std::vector<std::string> codes;
  for (const std::string& word : roundRect.Words) {
    codes.push_back(word.substr(0, word.find_first_of(", ")));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"0", "0", "0", "0", "4", "0", "1", "1", "1", "1", "0",
                                             "20", "20", "20", "20"}));

  // The outline primitive spans nine lines and is one primitive: exposure,
  // vertex count, 140 points and the rotation $1 (0).
  ASSERT_EQ(file.State.Macros.at("FreePoly0").Words.size(), 1U);
  const MacroPrimitive& outline = custom.Primitives[0];
  EXPECT_EQ(outline.Code, 4);
  // Stops here if the size is wrong, because the indices below go up to 282.
  ASSERT_EQ(outline.Modifiers.size(), 2U + 2 * 140 + 1);
  EXPECT_EQ(outline.Modifiers[1], 139);
  EXPECT_EQ(outline.Modifiers[2], -15.457445);
  EXPECT_EQ(outline.Modifiers[3], 9.535355);
  // The points start at index 2 and take two values, so the last of the 140 starts at 2 + 2 × 139
  // = 280.
  EXPECT_EQ(outline.Modifiers[280], -15.457445);  // the last point closes the outline
  EXPECT_EQ(outline.Modifiers[281], 9.535355);
  EXPECT_EQ(outline.Modifiers[282], 0);
}

// A dense real board: every "D03*" word is a flash and every Dnn line a
// selection, and nothing else makes a command.
TEST(ReadGerberFile, ReadsADenseKiCadBoard) {
  const std::string path = fixture("kicad6-coldfire", "kit-dev-coldfire-xilinx_5213-F_Paste.gtp");
  const std::string text = testing_support::ReadFile(path);
  // The expected numbers come from a plain text search and not from the reader, which makes the
  // two counts independent of each other.
  size_t flashes = 0;
  size_t selections = 0;
  for (size_t at = text.find("D03*"); at != std::string::npos; at = text.find("D03*", at + 1)) {
    ++flashes;
  }
  // Only lines that begin with D are counted as selections. The D03 of a flash stands behind its
  // coordinates, so it is not counted twice.
  for (size_t at = text.find("\nD"); at != std::string::npos; at = text.find("\nD", at + 1)) {
    ++selections;
  }
  const auto parsed = gerber::ReadGerberFile(path);
  ASSERT_TRUE(parsed.ok());
  size_t gotFlashes = 0;
  size_t gotSelections = 0;
  for (const GerberCommand& c : parsed.value().Commands) {
    // The conditional binds last, so 1 is added only for a flash that has both coordinates.
    gotFlashes += c.Type == CommandType::Flash && c.X && c.Y ? 1 : 0;
    gotSelections += c.Type == CommandType::Select ? 1 : 0;
  }
  // Without a lower bound the comparison below would also hold for an empty fixture with zero on
  // both sides.
  EXPECT_GT(flashes, 100U);
  EXPECT_EQ(gotFlashes, flashes);
  EXPECT_EQ(gotSelections, selections);
  // The total rules out further kinds of commands: what is neither a flash nor a selection would
  // make the list longer than the sum.
  EXPECT_EQ(parsed.value().Commands.size(), flashes + selections);
  // Reading from disk must give the same result as reading the bytes from memory, state included.
  EXPECT_EQ(parsed.value(), ReadText(text));
}

// The one-feature fixtures of the number formats and units, read to absolute
// positions in the file's unit.
TEST(ReadGerberFile, ReadsFormatAndUnitFixtures) {
  struct Case {
    std::string file;
    std::string units;
    Commands want;
  };
  // A square of side 4 with a flash at its centre. Each draw names just the axis that changes, and
  // the values are absolute, so the incremental files pass only if the reader has added up the
  // steps: 4 and then -4 in X must come out as 4 and 0.
  const Commands square = {selection(10),    moveTo(0, 0, 2),  drawTo(4, kNone), drawTo(kNone, 4),
                           drawTo(0, kNone), drawTo(kNone, 0), flashAt(2, 2)};
  const Case cases[] = {
      {"format-trailing-zeros.gbr",
       "IN",
       {selection(10), flashAt(1, 0.5), flashAt(1.25, 0.928), flashAt(2, 1), selection(11),
        moveTo(0.125, 0, 2), drawTo(0.125, 1)}},
      {"format-incremental.gbr", "MM", square},
      {"format-incremental-g91.gbr", "MM", square},
      {"units-inch-outline.gbr",
       "IN",
       {selection(10), moveTo(0, 0, 2), drawTo(2, 0), drawTo(2, 1.2), drawTo(0, 1.2),
        drawTo(0, 0)}},
  };
  for (const Case& c : cases) {
    // The value may be used only after ok() has been checked, so the assertion stands before the
    // comparisons.
    const auto parsed =
        gerber::ReadGerberFile(testing_support::SourcePath("tests/fixtures/gerber/" + c.file));
    ASSERT_TRUE(parsed.ok()) << c.file;
    EXPECT_EQ(parsed.value().Commands, c.want) << c.file;
    EXPECT_EQ(gerber::UnitName(parsed.value().State.Units), c.units) << c.file;
    EXPECT_TRUE(parsed.value().State.Notes.empty()) << c.file;
  }
}

TEST(ReadGerberFile, ReportsFilesItCannotRead) {
  const std::string dir = testing_support::MakeTempDir();
  // The message is compared in full: the failed operation, the path as given, and the reason in
  // lower case.
  const auto missing = gerber::ReadGerberFile(dir + "/board.gtp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message, "open " + dir + "/board.gtp: no such file or directory");

  // A directory has to be reported as a failed read with its own reason, not as an absent file and
  // not as an empty one.
  const auto directory = gerber::ReadGerberFile(dir);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().Message, "read " + dir + ": is a directory");

  // A file of zero bytes is valid input and gives the same result as empty text, including the
  // fallback to inches.
  testing_support::WriteFile(dir + "/empty.gtp", "");
  const auto empty = gerber::ReadGerberFile(dir + "/empty.gtp");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), newInchFile());
  std::remove((dir + "/empty.gtp").c_str());
}

// The seed is fixed, so a failure happens again on the next run. The first pass has no expected
// value: it passes if reading a mebibyte of arbitrary bytes returns.
TEST(ReadGerber, ReadsAnyBytesWithoutFault) {
  std::mt19937 random(99);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) {
    // Keeps the low eight bits of the random number, so values above 127 and NUL bytes occur as
    // well.
    c = static_cast<char>(random());
  }
  (void)ReadText(bytes);
  // Mostly Gerber letters, so that many words and commands come up.
  const std::string alphabet = std::string("%*XYDGM0123456789.-,$\n\r ADFSLMOIN\xFF\xC2") + '\0';
  // The alphabet ends in a NUL added as a character, since a literal alone would drop it. Its
  // bytes FF and C2 do not form valid UTF-8 with the other characters.
  for (char& c : bytes) {
    c = alphabet[random() % alphabet.size()];
  }
  const GerberFile file = ReadText(bytes);
  // Shows that the second pass got past the scanner and produced commands; otherwise the test
  // could hold on input that is merely skipped.
  EXPECT_FALSE(file.Commands.empty());
}

TEST(ReadGerber, ReadsHugeLinesAndNumbers) {
  // Eight bytes repeated 2.5 million times make the 20 MB line, and every repetition has its own
  // asterisk, so the number of flashes equals the number of rounds.
  std::string line;
  for (int i = 0; i < 2'500'000; ++i) {
    line += "X1Y1D03*";  // 20 MB, no line break
  }
  EXPECT_EQ(ReadText(line).Commands.size(), 2'500'000U);

  // There is no asterisk in this text, so it is a single block with ten million X words. The last
  // one wins and the end of the input closes the block, which leaves one move.
  std::string unbroken;
  for (int i = 0; i < 10'000'000; ++i) {
    unbroken += "X1";  // one 20 MB block
  }
  EXPECT_EQ(ReadText(unbroken).Commands, (Commands{moveTo(1, kNone)}));

  const std::string longComment = "G04 " + std::string(200'000, 'c') + "*\nX1D03*\n";
  EXPECT_EQ(ReadText(longComment).Commands, (Commands{flashAt(1, kNone)}));

  // Ten thousand sevens overflow a double to infinity and an integer to its largest value. The
  // tiny number below has ten thousand zeros after the point and underflows to 0.
  const std::string digits(10'000, '7');
  const std::string tiny = "0." + std::string(10'000, '0') + "1";
  // The long G code matches no known code but does not spoil the X1 beside it. The long D code
  // after G54 lies above the 31-bit limit, so it selects nothing.
  EXPECT_EQ(ReadText("G" + digits + "X1*G54D" + digits + "*").Commands,
            (Commands{moveTo(1, kNone)}));
  // The clamped D number is none of the operation codes, and no operation came before, so the
  // block is a move that carries kMaxInt as its D.
  EXPECT_EQ(ReadText("X" + digits + "Y" + tiny + "D" + digits + "*").Commands,
            (Commands{moveTo(kInf, 0, kMaxInt)}));
  const GerberFile definitions =
      ReadText("%ADD" + digits + "C," + digits + "*%%AMM*" + digits + ",1," + digits + "*%");
  // A definition is accepted under a code too large to be selected, and an infinite size is not a
  // malformed one.
  EXPECT_EQ(definitions.State.Apertures.at(kMaxInt), standard("C", {kInf}));
  // The stored macro word keeps its full digits, because a body is turned into numbers only when
  // an aperture uses it.
  EXPECT_EQ(definitions.State.Macros.at("M"), macroRecord("M", {digits + ",1," + digits}));
}

// Measures the reading speed on 50 MB of ordinary data blocks; run it on
// demand (tools/reader_speed.sh). It checks the result, not the time.
TEST(ReadGerberSpeed, DISABLED_FiftyMegabytesOfDataBlocks) {
  // The header makes exactly one command, the selection of D10. In the 4.6 format the six-digit
  // numbers below lie between 0.1 and just under 1.
  std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\n";
  size_t blocks = 0;
  std::mt19937 random(1);
  // D03 is listed three times out of five, so about 60 percent of the blocks are flashes and the
  // rest are split between moves and draws.
  const char* const ops[] = {"D03*\n", "D03*\n", "D03*\n", "D02*\n", "D01*\n"};
  while (text.size() < 50'000'000) {
    text += "X" + std::to_string(100000 + random() % 900000) + "Y" +
            std::to_string(100000 + random() % 900000) + ops[random() % 5];
    ++blocks;
  }
  const std::string path = testing_support::MakeTempDir() + "/speed.gtp";
  testing_support::WriteFile(path, text);

  // The clock starts after the text has been built and written, so only opening, reading and
  // parsing the file are measured.
  const auto start = std::chrono::steady_clock::now();
  const auto parsed = gerber::ReadGerberFile(path);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::remove(path.c_str());
  ASSERT_TRUE(parsed.ok());
  // One command for each generated block plus the selection in the header. A faster reader that
  // lost blocks would fail here.
  EXPECT_EQ(parsed.value().Commands.size(), blocks + 1);
  std::printf("read %.1f MB, %zu commands, in %.3f s (%.0f MB/s)\n", text.size() / 1e6,
              parsed.value().Commands.size(), seconds.count(), text.size() / 1e6 / seconds.count());
}

// A file of the plain kind (C and R apertures, a macro of a circle and centre
// lines at 0 and 90 degrees, straight draws, flashes) reads to the same
// commands as before arcs, regions and the rest were read.
TEST(ReadGerber, ReadsAPlainFileAsBefore) {
  // The format has six decimals, so X5000000 is 5 and Y-2500000 is -2.5. G01, LPD and M02 leave no
  // trace in the commands, since dark and straight are already in force.
  const GerberFile file = ReadText(
      "G04 plain*\n%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n%AMPAD*\n1,1,0.5,0,0*\n"
      "21,1,1.0,0.4,0,0,0*\n21,1,0.4,1.0,0,0,90*%\n%ADD10C,0.150000*%\n"
      "%ADD11R,1.200000X0.800000*%\n%ADD12PAD*%\nG01*\nD10*\nX1000000Y1000000D02*\n"
      "X5000000Y1000000D01*\nX5000000Y-2500000D01*\nD11*\nX2000000Y2000000D03*\nD12*\n"
      "X3000000Y-1500000D03*\nX4000000Y-1500000D03*\nM02*\n");
  EXPECT_EQ(file.Commands,
            (Commands{selection(10), moveTo(1, 1, 2), drawTo(5, 1), drawTo(5, -2.5), selection(11),
                      flashAt(2, 2), selection(12), flashAt(3, -1.5), flashAt(4, -1.5)}));
  // The circle is written without its rotation and gets a 0 appended, while the two centre lines
  // are complete. The empty note list below shows that leaving out this last value is accepted
  // silently.
  EXPECT_EQ(
      file.State.Apertures.at(12).Primitives,
      (std::vector<MacroPrimitive>{
          {1, {1, 0.5, 0, 0, 0}}, {21, {1, 1.0, 0.4, 0, 0, 0}}, {21, {1, 0.4, 1.0, 0, 0, 90}}}));
  EXPECT_TRUE(file.State.Notes.empty());
}

// Arcs: the command carries the end point, I and J as written (scaled like X
// and Y), the direction and the quadrant mode in force; the start is the
// current point.
TEST(ReadGerber, Arcs) {
  // Unset means that neither G74 nor G75 has been read. The reader records this and does not
  // choose a mode itself.
  const auto multi = QuadrantMode::Multi;
  const auto single = QuadrantMode::Single;
  const auto unset = QuadrantMode::Unset;
  expectCommands({
      {"full circle under G75",
       "%FSLAX26Y26*%X0Y6000000D02*G75*G02*X0Y6000000I5000000J0D01*",
       {moveTo(0, 6, 2), arcTo(0, 6, 5, 0, kCw, multi)}},
      {"the same under G74",
       "%FSLAX26Y26*%X0Y6000000D02*G74*G02*X0Y6000000I5000000J0D01*",
       {moveTo(0, 6, 2), arcTo(0, 6, 5, 0, kCw, single)}},
      {"single quadrant",
       "%FSLAX26Y26*%G74*X11000000Y6000000D02*G03X7000000Y10000000I4000000J0D01*",
       {moveTo(11, 6, 2), arcTo(7, 10, 4, 0, kCcw, single)}},
      {"no quadrant mode, no I", "G03X2700Y7282J179D01*", {arcTo(2700, 7282, 0, 179, kCcw, unset)}},
      {"codes combined in one block",
       "%FSLAX23Y23*%X3550Y1700D02*G75G03I150J0X3550Y1701D01*G01*",
       {moveTo(3.55, 1.7, 2), arcTo(3.55, 1.701, 0.15, 0, kCcw, multi)}},
      {"interpolation is modal",
       "G02*X1Y1I1J0D01*X2Y2I0J1D01*G01*X3Y3D01*",
       {arcTo(1, 1, 1, 0, kCw, unset), arcTo(2, 2, 0, 1, kCw, unset), drawTo(3, 3)}},
      {"quadrant mode is modal",
       "G75*G03X1D01*G74*X2D01*",
       {arcTo(1, kNone, 0, 0, kCcw, multi), arcTo(2, kNone, 0, 0, kCcw, single)}},
      {"G codes apply before the operation of their block",
       "X5Y0I1J0D01G02*",
       {arcTo(5, 0, 1, 0, kCw, unset)}},
      {"I and J are not modal",
       "G02*X1I1J1D01*X2D01*",
       {arcTo(1, kNone, 1, 1, kCw, unset), arcTo(2, kNone, 0, 0, kCw, unset)}},
      {"I and J follow the X and Y formats",
       "%FSLAX24Y35*%G75G02X10000Y100000I10000J-100000D01*",
       {arcTo(1, 1, 1, -1, kCw, multi)}},
      {"trailing zeros in I and J",
       "%FSTAX24Y24*%G75G03X1I1J-1D01*",
       {arcTo(10, kNone, 10, -10, kCcw, multi)}},
      {"offsets on a straight draw are dropped", "G01X1Y1I5J5D01*", {drawTo(1, 1)}},
      {"old scaled linear modes draw straight",
       "G03*G11X1D01*G12X2D01*G10X3D01*",
       {drawTo(1, kNone), drawTo(2, kNone), drawTo(3, kNone)}},
      {"bare offsets after an arc make another arc",
       "G75G03X1Y0I1J0D01*I-1J0*",
       {arcTo(1, 0, 1, 0, kCcw, multi), arcTo(kNone, kNone, -1, 0, kCcw, multi, kNone)}},
      {"incremental end point, offsets as written",
       "G91*X1Y1D02*G75G02X1Y1I1J0D01*",
       {moveTo(1, 1, 2), arcTo(2, 2, 1, 0, kCw, multi)}},
      {"D02 and D03 under an arc mode",
       "G02*X1D02*X2D03*",
       {moveTo(1, kNone, 2), flashAt(2, kNone)}},
  });
}

TEST(ReadGerber, Regions) {
  const auto multi = QuadrantMode::Multi;
  // G codes take effect before the operation of their own block, so in X2D01G37 the region ends
  // first and the draw follows outside it. A D03 inside a region keeps its D number 3 but becomes
  // a draw, or an arc when an arc mode is in force. A region still open at the end gets a closing
  // command.
  expectCommands({
      {"two contours",
       "G36*X0Y0D02*X4Y0D01*X4Y4D01*X10Y0D02*X14Y0D01*G37*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(4, 0), drawTo(4, 4), moveTo(10, 0, 2), drawTo(14, 0),
        kRegionEnd}},
      {"an arc in a contour",
       "G36*X0Y0D02*X4Y0D01*G75G03X4Y4I0J2D01*G01X0Y4D01*X0Y0D01*G37*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(4, 0), arcTo(4, 4, 0, 2, kCcw, multi), drawTo(0, 4),
        drawTo(0, 0), kRegionEnd}},
      {"a full circle alone",
       "%FSLAX26Y26*%G75*G36*G01X071400Y027189D02*G02I000000J000191D01*G37*",
       {kRegionBegin, moveTo(0.0714, 0.027189, 2), arcTo(kNone, kNone, 0, 0.000191, kCw, multi),
        kRegionEnd}},
      {"unclosed at the end of the input",
       "G36*X0Y0D02*X1Y0D01*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(1, 0), kRegionEnd}},
      {"open across M02, closed at the end",
       "G36*X1Y0D01*M02*",
       {kRegionBegin, drawTo(1, 0), kRegionEnd}},
      {"bare coordinates continue the contour",
       "G36*X0Y0D02*X1Y0D01*X1Y1*X0Y1*G37*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(1, 0), bare(CommandType::Draw, 1, 1),
        bare(CommandType::Draw, 0, 1), kRegionEnd}},
      {"a flash inside reads as a contour segment",
       "G36*X0Y0D02*X1Y0D03*G75G02X0Y1I0J1D03*G37*",
       {kRegionBegin, moveTo(0, 0, 2), drawTo(1, 0, 3),
        arcTo(0, 1, 0, 1, kCw, QuadrantMode::Multi, 3), kRegionEnd}},
      {"a selection inside is kept",
       "G36*D11*X1D02*G37*",
       {kRegionBegin, selection(11), moveTo(1, kNone, 2), kRegionEnd}},
      {"G36 inside a region and G37 outside one do nothing",
       "G37*G36*G36*X1D02*G37*G37*",
       {kRegionBegin, moveTo(1, kNone, 2), kRegionEnd}},
      {"region codes in a block with coordinates",
       "G36X1Y1D02*X2D01G37*",
       {kRegionBegin, moveTo(1, 1, 2), kRegionEnd, drawTo(2, kNone)}},
  });
  // The change from flash to contour segment is reported once with the line it happened on, as the
  // command list alone shows it only in the D number.
  EXPECT_EQ(ReadText("G36*X0Y0D02*X1Y0D03*G37*").State.Notes,
            (std::vector<Note>{{1, "a flash inside a region is read as a contour segment"}}));
}

// Bare coordinates repeat the last D01, D02 or D03, across selections and
// ignored D codes; before any they move.
TEST(ReadGerber, BareCoordinates) {
  // The type comes from the last operation and D from the block itself. After D01, the block X2D05
  // is therefore a draw with D 5, and X2 alone is a draw without a D. Selecting D16 between a D02
  // and bare coordinates leaves them moves.
  expectCommands({
      {"after D02, across a selection",
       "X12763Y4875D02*D16*X16063Y6175*X16121Y6216*X16121Y6375D01*",
       {moveTo(12763, 4875, 2), selection(16), bare(CommandType::Move, 16063, 6175),
        bare(CommandType::Move, 16121, 6216), drawTo(16121, 6375)}},
      {"after D03",
       "X1D03*X2*Y3*",
       {flashAt(1, kNone), bare(CommandType::Flash, 2, kNone), bare(CommandType::Flash, kNone, 3)}},
      {"after D01", "X1D01*X2*", {drawTo(1, kNone), bare(CommandType::Draw, 2, kNone)}},
      {"an ignored D code keeps the operation",
       "X1D01*X2D05*",
       {drawTo(1, kNone), {CommandType::Draw, 2, kNone, 5}}},
      {"before any D code", "X1*Y1*", {moveTo(1, kNone), moveTo(kNone, 1)}},
  });
}

TEST(ReadGerber, EndOfImageDoesNotStopReading) {
  // The file is read to its physical end: M02 and M00 are passed over.
  expectCommands({
      {"after M02", "X1D03*M02*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
      {"M2 and M002", "M2*X1D03*M002*", {flashAt(1, kNone)}},
      {"after M00", "X1D03*M00*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
      {"M01 does nothing", "X1D03*M01*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
      {"the block of M02 is read", "X1D03M02*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
  });
  // Extended commands after the end code count too: the aperture is defined although M02 stands
  // before it.
  EXPECT_EQ(ReadText("M02*%ADD10C,1*%").State.Apertures.size(), 1U);
}

TEST(ReadGerber, FormatStatements) {
  // Filling up applies only while digits are short: in format 2.4 with trailing zeros omitted,
  // 00928 becomes 009280 and reads as 0.928, but in 2.2 the six digits 123456 are just divided by
  // 100, giving 1234.56. For the incremental row, Y goes from 1 by -0.5 to 0.5. G90 and an FS
  // statement with A both return to absolute positions.
  expectCommands({
      {"leading zeros omitted", "%FSLAX24Y24*%X1024Y-500*", {moveTo(0.1024, -0.05)}},
      {"all digits written, D", "%FSDAX24Y24*%X001024Y-000500*", {moveTo(0.1024, -0.05)}},
      {"all digits written, no letter", "%FSAX24Y24*%X037262Y009096*", {moveTo(3.7262, 0.9096)}},
      {"trailing zeros omitted",
       "%FSTAX24Y24*%Y00928*X-1*",
       {moveTo(kNone, 0.928), moveTo(-10, kNone)}},
      {"trailing zeros, all digits written", "%FSTAX24Y24*%X009280*", {moveTo(0.928, kNone)}},
      {"trailing zeros, more digits than the format",
       "%FSTAX22Y22*%X123456*",
       {moveTo(1234.56, kNone)}},
      {"trailing zeros, a point reads plainly", "%FSTAX24Y24*%X1.5*", {moveTo(1.5, kNone)}},
      {"after a G code on its line", "G74*%FSLAN2X34Y34*%X10000*", {moveTo(1, kNone)}},
      {"Y format missing: as X", "%FSLAX23*%Y1000*", {moveTo(kNone, 1)}},
      {"X format missing: passed over", "%FSLAY23*%Y1000*", {moveTo(kNone, 1000)}},
      {"digit counts after Y", "%FSLAX23Y23D2M3*%X1000*", {moveTo(1, kNone)}},
      {"incremental",
       "%FSLIX22Y22*%X100Y100D02*X100D01*Y-50D01*",
       {moveTo(1, 1, 2), drawTo(2, kNone), drawTo(kNone, 0.5)}},
      {"G91 and G90",
       "%FSLAX22Y22*%G91*X100Y100D02*X100D01*G90*X100D01*",
       {moveTo(1, 1, 2), drawTo(2, kNone), drawTo(1, kNone)}},
      {"absolute notation after incremental",
       "G91*X1D02*X1D02*%FSLAX00Y00*%X1D02*",
       {moveTo(1, kNone, 2), moveTo(2, kNone, 2), moveTo(1, kNone, 2)}},
      {"incremental flashes and bare coordinates",
       "G91*X1D03*X1*Y2*",
       {flashAt(1, kNone), bare(CommandType::Flash, 2, kNone), bare(CommandType::Flash, kNone, 2)}},
  });
  // The setting for trailing zeros belongs to both axes, though the statement writes the letter
  // once.
  EXPECT_EQ(ReadText("%FSTAX24Y35*%").State.FormatY, (CoordinateFormat{3, 5, true}));
  // A format given for X alone is copied to Y, so that Y1000 reads as 1 and not as 1000.
  EXPECT_EQ(ReadText("%FSLAX23*%").State.FormatY, (CoordinateFormat{2, 3}));
}

TEST(ReadGerber, UnitCodes) {
  // Stated tells a file that says inch from one that is read as inch because it says nothing; both
  // give the same unit name.
  struct Case {
    std::string text;
    std::string units;
    bool stated;
  };
  // G70, G71 and MO are the same kind of statement to the reader and the last of them wins,
  // whichever form it has. The text of a G04 comment does not count, even when it contains G71.
  const Case cases[] = {
      {"G70*", "IN", true},
      {"G71*", "MM", true},
      {"%MOMM*%G70*", "IN", true},
      {"G70*%MOMM*%", "MM", true},
      {"G70*G71*", "MM", true},
      {"G70X1D03*", "IN", true},
      {"%MOIN*%", "IN", true},
      {"X1D03*%MOMM*%", "MM", true},
      // No unit statement anywhere: a legacy file, read as inch.
      {"", "IN", false},
      {"%FSLAX24Y24*%X1D03*", "IN", false},
      {"G04 MOMM G71*X1D03*", "IN", false},
  };
  for (const Case& c : cases) {
    const gerber::GerberState state = ReadText(c.text).State;
    EXPECT_EQ(gerber::UnitName(state.Units), c.units) << c.text;
    EXPECT_EQ(state.UnitsStated, c.stated) << c.text;
  }
  // Repeating the unit already in force after coordinates is harmless and leaves no note. A change
  // to another unit at that place, as below, does leave one.
  EXPECT_TRUE(ReadText("%MOIN*%G70*X1D03*%MOIN*%").State.Notes.empty());
  EXPECT_EQ(ReadText("%MOIN*%X1D03*%MOMM*%").State.Notes,
            (std::vector<Note>{{1,
                                "the unit changes to MM after coordinate data; the whole "
                                "file is read in the last unit"}}));
}

// An Eagle-style inch file: G70, leading zeros, an octagon macro.
TEST(ReadGerber, ReadsAnInchFile) {
  // In format 2.4 the coordinate X022500 is 2.25 and the offset J002500 is 0.25. The OF and IP
  // statements hold their neutral values and so must not leave a note.
  const GerberFile file = ReadText(
      "G75*\nG70*\n%OFA0B0*%\n%FSLAX24Y24*%\n%IPPOS*%\n%LPD*%\n%AMOC8*\n5,1,8,0,0,1.08239X$1,22.5*"
      "\n%\n"
      "%ADD10C,0.0100*%\n%ADD14OC8,0.0600*%\nD10*\nX000000Y000000D02*\nX020000Y000000D01*\n"
      "G03X022500Y002500I000000J002500D01*\nG01*\nD14*\nX010000Y005000D03*\nM02*\n");
  EXPECT_EQ(gerber::UnitName(file.State.Units), "IN");
  EXPECT_TRUE(file.State.Notes.empty());
  EXPECT_EQ(file.Commands, (Commands{selection(10), moveTo(0, 0, 2), drawTo(2, 0),
                                     arcTo(2.25, 0.25, 0, 0.25, kCcw, QuadrantMode::Multi),
                                     selection(14), flashAt(1, 0.5)}));
  // The diameter is written as a product so that it is rounded the same way as the macro's
  // expression 1.08239X$1 with $1 = 0.06.
  EXPECT_EQ(file.State.Apertures.at(14),
            macroAperture("OC8", {0.06}, {{5, {1, 8, 0, 0, 1.08239 * 0.06, 22.5}}}));
}

TEST(ReadGerber, Polarity) {
  // A command appears only when the polarity changes. The last row shows the same for regions: LPD
  // while already dark leaves the region open, so X2D01 still belongs to it, but LPC ends the
  // region before the polarity command, and X3D01 becomes an ordinary draw.
  expectCommands({
      {"dark is the default", "%LPD*%X1D03*", {flashAt(1, kNone)}},
      {"clear, then dark again",
       "%ADD10R,4X4*%%ADD11C,2*%D10*X0Y0D03*%LPC*%D11*X2Y0D03*%LPD*%X5D03*",
       {selection(10), flashAt(0, 0), polarity(false), selection(11), flashAt(2, 0), polarity(true),
        flashAt(5, kNone)}},
      {"a repeated statement makes no command",
       "%LPC*%%LPC*%%LPD*%%LPD*%",
       {polarity(false), polarity(true)}},
      {"several statements in one command", "%LPC*LPD*%", {polarity(false), polarity(true)}},
      {"other letters are passed over", "%LPX*%%LP*%", {}},
      {"a change closes an open region",
       "G36*X1D02*%LPD*%X2D01*%LPC*%X3D01*",
       {kRegionBegin, moveTo(1, kNone, 2), drawTo(2, kNone), kRegionEnd, polarity(false),
        drawTo(3, kNone)}},
  });
}

TEST(ReadGerber, ApertureTransforms) {
  // Mirroring, rotation and scale are separate settings, and a statement changes one and keeps the
  // others. Each change appends the complete new transform to the table. LR1e1 reads as 10, so the
  // LR10 that follows changes nothing and adds no ninth entry.
  const GerberFile file =
      ReadText("%LMX*%%LR90*%X0Y0D03*%LS0.5*%%LMXY*%%LMN*%%LR0*%%LS1*%%LR1e1*%%LR10*%");
  const auto transform = [](bool mx, bool my, double rotation, double scale) {
    return gerber::ApertureTransform{mx, my, rotation, scale};
  };
  EXPECT_EQ(file.State.Transforms,
            (std::vector<gerber::ApertureTransform>{
                transform(true, false, 0, 1), transform(true, false, 90, 1),
                transform(true, false, 90, 0.5), transform(true, true, 90, 0.5),
                transform(false, false, 90, 0.5), transform(false, false, 0, 0.5),
                transform(false, false, 0, 1), transform(false, false, 10, 1)}));
  // The flash stands after index 1, which shows that the commands keep the order of the file; the
  // entries added later do not affect it.
  EXPECT_EQ(
      file.Commands,
      (Commands{stateCommand(CommandType::Transform, 0), stateCommand(CommandType::Transform, 1),
                flashAt(0, 0), stateCommand(CommandType::Transform, 2),
                stateCommand(CommandType::Transform, 3), stateCommand(CommandType::Transform, 4),
                stateCommand(CommandType::Transform, 5), stateCommand(CommandType::Transform, 6),
                stateCommand(CommandType::Transform, 7)}));
  // Three ways to change nothing: stating the defaults, writing values that cannot be read, and a
  // rotation of minus zero, which compares equal to 0.
  for (const std::string text : {"%LMN*%%LR0*%%LS1*%", "%LMQ*%%LRx*%%LS*%", "%LR-0*%"}) {
    const GerberFile unchanged = ReadText(text);
    EXPECT_TRUE(unchanged.Commands.empty()) << text;
    EXPECT_TRUE(unchanged.State.Transforms.empty()) << text;
  }
}

TEST(ReadGerber, StepAndRepeat) {
  // The table holds the counts and steps once per opened repeat, and the begin command refers to
  // it by index. The copies themselves do not appear in the commands.
  struct Case {
    std::string name;
    std::string text;
    Commands want;
    std::vector<gerber::StepRepeat> table;
  };
  const GerberCommand begin0 = stateCommand(CommandType::StepRepeatBegin, 0);
  const GerberCommand begin1 = stateCommand(CommandType::StepRepeatBegin, 1);
  // A repeat of one by one ends an open repeat and otherwise does nothing. Counts below 1 are
  // raised to 1, and steps left out are 0: SRX-3Y2 gives {1, 2, 0, 0}. Opening a second repeat
  // ends the first, and an open region is closed before the begin command.
  const Case cases[] = {
      {"closed",
       "%SRX3Y2I5.0J4.0*%X0Y0D03*%SR*%X9D03*",
       {begin0, flashAt(0, 0), kRepeatEnd, flashAt(9, kNone)},
       {{3, 2, 5, 4}}},
      {"unclosed header",
       "%SRX2Y3I4.000J3.000*%X0Y0D03*",
       {begin0, flashAt(0, 0), kRepeatEnd},
       {{2, 3, 4, 3}}},
      {"open across M02, closed at the end",
       "%SRX2Y3I4J3*%X0Y0D03*M02*",
       {begin0, flashAt(0, 0), kRepeatEnd},
       {{2, 3, 4, 3}}},
      {"one copy closes",
       "%SRX2Y1I1J0*%X0D03*%SRX1Y1I0J0*%X1D03*",
       {begin0, flashAt(0, kNone), kRepeatEnd, flashAt(1, kNone)},
       {{2, 1, 1, 0}}},
      {"one copy in a header means nothing", "%SRX1Y1I0J0*%X0D03*", {flashAt(0, kNone)}, {}},
      {"a new one closes the open one",
       "%SRX2Y1I1J0*%X0D03*%SRX1Y3I0J2*%X1D03*%SR*%",
       {begin0, flashAt(0, kNone), kRepeatEnd, begin1, flashAt(1, kNone), kRepeatEnd},
       {{2, 1, 1, 0}, {1, 3, 0, 2}}},
      {"zero and negative counts read as 1",
       "%SRX0Y2I0J1*%%SRX-3Y2*%",
       {begin0, kRepeatEnd, begin1, kRepeatEnd},
       {{1, 2, 0, 1}, {1, 2, 0, 0}}},
      {"steps are decimals in the unit, not scaled by the format",
       "%FSLAX26Y26*%%SRX2Y1I5J-0.5*%",
       {begin0, kRepeatEnd},
       {{2, 1, 5, -0.5}}},
      {"a billion copies each way are recorded, not made",
       "%SRX1000000000Y1000000000I0.1J0.1*%",
       {begin0, kRepeatEnd},
       {{1'000'000'000, 1'000'000'000, 0.1, 0.1}}},
      {"an end without a start", "%SR*%X1D03*", {flashAt(1, kNone)}, {}},
      {"it closes an open region",
       "G36*X0D02*%SRX2Y1I1J0*%X1D03*%SR*%",
       {kRegionBegin, moveTo(0, kNone, 2), kRegionEnd, begin0, flashAt(1, kNone), kRepeatEnd},
       {{2, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    const GerberFile file = ReadText(c.text);
    EXPECT_EQ(file.Commands, c.want) << c.name;
    // A repeat that opens nothing must not leave an entry, or the indices of later begin commands
    // would shift.
    EXPECT_EQ(file.State.StepRepeats, c.table) << c.name;
  }
}

TEST(ReadGerber, BlockApertures) {
  // A block aperture has no template, modifiers or primitives; it only points to a command list in
  // State.Blocks.
  const auto block = [](uint32_t index) {
    Aperture a;
    a.Kind = gerber::ApertureKind::Block;
    a.BlockIndex = index;
    return a;
  };
  // Main is the list outside the blocks, blocks are the separate lists by index, and apertures
  // pairs a D code with the index of its list.
  struct Case {
    std::string name;
    std::string text;
    Commands main;
    std::vector<Commands> blocks;
    std::vector<std::pair<int64_t, uint32_t>> apertures;
  };
  // Indices follow the order of opening, so in the nested row D12 has list 0 and D13 has list 1. A
  // list begins by restating the selection, polarity and transform in force, so it can be read
  // alone. When a block ends, whatever it changed is restated in the enclosing list: after D10 and
  // then D11 inside, the outer list gets a selection of 11.
  const Case cases[] = {
      // The selection made inside carries on after the block.
      {"a block and its flash",
       "%ABD12*%D10*X0Y0D03*%AB*%D12*X5Y5D03*",
       {selection(10), selection(12), flashAt(5, 5)},
       {{selection(10), flashAt(0, 0)}},
       {{12, 0}}},
      {"nested",
       "%ABD12*%%ABD13*%X1D03*%AB*%D13*X2D03*%AB*%",
       {selection(13)},
       {{selection(13), flashAt(2, kNone)}, {flashAt(1, kNone)}},
       {{12, 0}, {13, 1}}},
      {"unclosed at the end", "%ABD12*%X1D03*", {}, {{flashAt(1, kNone)}}, {{12, 0}}},
      {"an end without a start", "%AB*%X1D03*", {flashAt(1, kNone)}, {}, {}},
      {"no step and repeat inside",
       "%ABD12*%%SRX2Y2I1J1*%X1D03*%SR*%%AB*%",
       {},
       {{flashAt(1, kNone)}},
       {{12, 0}}},
      {"a region inside is closed with the block",
       "%ABD12*%G36*X0D02*X1D01*%AB*%",
       {},
       {{kRegionBegin, moveTo(0, kNone, 2), drawTo(1, kNone), kRegionEnd}},
       {{12, 0}}},
      {"state left inside carries on after the block",
       "D10*%ABD12*%%LPC*%D11*X1D03*%AB*%X2D03*",
       {selection(10), selection(11), polarity(false), flashAt(2, kNone)},
       {{selection(10), polarity(false), selection(11), flashAt(1, kNone)}},
       {{12, 0}}},
      {"a block starts with the state in force",
       "%LPC*%%LMX*%D10*%ABD12*%X1D03*%AB*%",
       {polarity(false), stateCommand(CommandType::Transform, 0), selection(10)},
       {{selection(10), polarity(false), stateCommand(CommandType::Transform, 1),
         flashAt(1, kNone)}},
       {{12, 0}}},
  };
  for (const Case& c : cases) {
    const GerberFile file = ReadText(c.text);
    EXPECT_EQ(file.Commands, c.main) << c.name;
    EXPECT_EQ(file.State.Blocks, c.blocks) << c.name;
    // Checks the number of apertures first, so that an extra one fails too and not just an absent
    // or wrong one.
    ASSERT_EQ(file.State.Apertures.size(), c.apertures.size()) << c.name;
    for (const auto& [code, index] : c.apertures) {
      EXPECT_EQ(file.State.Apertures.at(code), block(index)) << c.name << " D" << code;
    }
  }
}

// Macro apertures: the body is evaluated with the AD parameters bound to
// $1, $2, ...; the aperture holds the primitives with their values.
TEST(ReadGerber, MacroAperturesAreEvaluated) {
  // The rows define D10 and compare its primitives only; an empty want means that the aperture
  // exists but paints nothing.
  struct Case {
    std::string name;
    std::string text;  // defines D10
    std::vector<MacroPrimitive> want;
  };
  // Nested row with $1 = 1: $2 is (2 x 1) / 4 = 0.5, and $3 is -0.5 + -(1) = -1.5. In the
  // reassignment row $1 becomes 5 - 2 = 3. A variable has the value it holds at that word, so a
  // circle before $2=3 still uses the parameter 2. Sums are written out where a rounded literal
  // could differ from the evaluated double.
  const Case cases[] = {
      {"a ring from a definition",
       "%AMRING*1,1,$1,0,0*$4=$1x0.5*1,0,$4,0,0*%%ADD10RING,2*%",
       {{1, {1, 2, 0, 0, 0}}, {1, {0, 1, 0, 0, 0}}}},
      {"precedence",
       "%AMM*1,1,1.8+1X0+0.1,0,0*%%ADD10M*%",
       {{1, {1, 1.8 + 1 * 0.0 + 0.1, 0, 0, 0}}}},
      {"a sign after X",
       "%AMM*$3=$2X-0.0591*1,1,$3,0,0*%%ADD10M,0X2*%",
       {{1, {1, 2 * -0.0591, 0, 0, 0}}}},
      {"zero minus a variable", "%AMM*1,1,0-$1,0,0*%%ADD10M,-1*%", {{1, {1, 1, 0, 0, 0}}}},
      {"reassignment", "%AMM*$1=$1-$3*1,1,$1,0,0*%%ADD10M,5X0X2*%", {{1, {1, 3, 0, 0, 0}}}},
      {"an unbound variable is 0", "%AMM*1,1,1,$7,0*%%ADD10M,1*%", {{1, {1, 1, 0, 0, 0}}}},
      {"nested with definitions",
       "%AMM*$2=(($1+1)x(2-$1))/4*$3=-$2+-(1)*1,1,$2,$3,0*%%ADD10M,1*%",
       {{1, {1, 0.5, -1.5, 0, 0}}}},
      {"definitions apply from where they stand",
       "%AMM*1,1,$2,0,0*$2=3*1,1,$2,0,0*%%ADD10M,1X2*%",
       {{1, {1, 2, 0, 0, 0}}, {1, {1, 3, 0, 0, 0}}}},
      {"an outline",
       "%AMT*4,1,3,1,-1,1,1,2,1,1,-1,30*%%ADD10T*%",
       {{4, {1, 3, 1, -1, 1, 1, 2, 1, 1, -1, 30}}}},
      {"an outline rotated by a parameter",
       "%AMF*4,1,3,0,0,1,0,0,1,0,0,$1*%%ADD10F,45*%",
       {{4, {1, 3, 0, 0, 1, 0, 0, 1, 0, 0, 45}}}},
      {"comments with any text",
       "%AMM*0 $1 X,Y pos*0*1,1,1,0,0*%%ADD10M*%",
       {{1, {1, 1, 0, 0, 0}}}},
      {"a parameterless macro",
       "%AMROUNDEDRECTD10*21,1,0.1,0.2,0,0,45*1,1,0.05,0.01,0.02*%%ADD10ROUNDEDRECTD10*%",
       {{21, {1, 0.1, 0.2, 0, 0, 45}}, {1, {1, 0.05, 0.01, 0.02, 0}}}},
      {"a name with blanks at its ends",
       "%AM A B *1,1,1,0,0*%%ADD10 A B ,1*%",
       {{1, {1, 1, 0, 0, 0}}}},
      {"whole file on one line, a name with blanks, a word broken after commas",
       "%FSLAX26Y26*%%MOMM*%%AMMy Macro*1,1,\n$1,0,\r\n0*%%ADD10My "
       "Macro,0.5*%D10*X1000000Y0D03*M02*",
       {{1, {1, 0.5, 0, 0, 0}}}},
      {"the macro as it stood at the definition",
       "%AMM*1,1,1,0,0*%%ADD10M*%%AMM*1,1,2,0,0*%",
       {{1, {1, 1, 0, 0, 0}}}},
      {"a macro defined later is not used", "%ADD10M,1*%%AMM*1,1,1,0,0*%", {}},
      {"a malformed primitive is left out",
       "%AMM*1,1,(1,0,0*1,1,2,0,0*%%ADD10M*%",
       {{1, {1, 2, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    const GerberFile file = ReadText(c.text);
    const auto found = file.State.Apertures.find(10);
    ASSERT_NE(found, file.State.Apertures.end()) << c.name;
    // Holds also for the macro that is defined too late: the aperture keeps its kind and stays
    // selectable, with no primitives.
    EXPECT_EQ(found->second.Kind, gerber::ApertureKind::Macro) << c.name;
    EXPECT_EQ(found->second.Primitives, c.want) << c.name;
  }
  // The KiCad 6 rounded rectangle of 2.0 × 1.5 with corner radius 0.25.
  const GerberFile roundRect = ReadText(
      "%AMRoundRect*\n0 Rectangle with rounded corners*\n0 $1 Rounding radius*\n"
      "4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*\n1,1,$1+$1,$2,$3*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n"
      "%ADD10RoundRect,0.25X-0.75X-0.5X0.75X-0.5X0.75X0.5X-0.75X0.5X0*%\n");
  // Here $1 is 0.25, so the circle and the line are 0.5 wide. The polygon corners lie at 0.75 and
  // 0.5 from the centre, and adding the radius gives half of the outer size, 1.0 by 0.75.
  EXPECT_EQ(roundRect.State.Apertures.at(10).Primitives,
            (std::vector<MacroPrimitive>{
                {4, {1, 4, -0.75, -0.5, 0.75, -0.5, 0.75, 0.5, -0.75, 0.5, -0.75, -0.5, 0}},
                {1, {1, 0.5, -0.75, -0.5, 0}},
                {20, {1, 0.5, -0.75, 0.5, -0.75, -0.5, 0}}}));
}

TEST(ReadGerber, Notes) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // The word 1,1 gives only the exposure of a circle. Diameter, X and Y are counted as the 3 that
  // are absent; the rotation is absent too but is not counted, since it may be left out. Among the
  // rotations, IR90 is accepted and IR45 is not.
  const Case cases[] = {
      {"%IPPOS*%%OFA0B0*%%SFA1B1*%%MIA0B0*%%IR0*%%ASAXBY*%%OFA0.0000B0.0000*%%SFA1.000B1.000*%"
       "%ICAS*%%INname*%%LNlayer*%%TF.FileFunction,Paste,Top*%%TA.AperFunction,SMDPad*%"
       "%TO.C,R2*%%TD*%G04 #@! TF.FilePolarity,Positive*",
       {}},
      // Image parameters are applied; only what cannot be read is noted.
      {"%IPNEG*%%OFA1B0*%%MIA1B0*%%IR90*%%SFA2B1*%%ASAYBX*%", {}},
      {"%IR45*%%OFA1BX*%%ASAXBX*%%IPMAYBE*%",
       {"image parameter not understood: IR45", "image parameter not understood: OFA1BX",
        "image parameter not understood: ASAXBX", "image polarity not understood: IPMAYBE"}},
      {"%ADD10M*%", {"aperture D10: macro \"M\" is not defined; it paints nothing"}},
      {"%ADD10C,x*%", {"aperture D10: malformed parameter \"x\"; not defined"}},
      {"%ADD10C,-1*%", {"aperture D10: negative size; not defined"}},
      {"%AMM*1,1*%%ADD10M*%",
       {"aperture D10: macro word 1: 3 trailing parameter(s) missing, read as 0"}},
  };
  // Only the texts are collected, in the order in which they arose. The line numbers have their
  // own test below.
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const Note& n : ReadText(c.text).State.Notes) {
      texts.push_back(n.Text);
    }
    EXPECT_EQ(texts, c.want) << c.text;
  }
  // The list of notes has an upper limit so that a file full of bad statements cannot fill memory
  // with messages. Notes beyond the limit are counted, and kept plus dropped must add up to the
  // 1000 statements.
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    many += "%LPX*%";
  }
  const gerber::GerberState state = ReadText(many).State;
  EXPECT_EQ(state.Notes.size(), gerber::kMaxNotes);
  EXPECT_EQ(state.NotesDropped, 1000 - gerber::kMaxNotes);
}

// Each note carries the line its statement starts on, counted through data
// blocks, extended commands and words broken across lines.
TEST(ReadGerber, NotesCarryTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Note> want;
  };
  const Case cases[] = {
      {"one statement per line",
       "G04 header*\n%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.O*%\n",
       {{4, "aperture D10: malformed parameter \"1.O\"; not defined"}}},
      {"after data blocks and CR LF line ends",
       "%MOMM*%\r\nX1Y1D02*\r\nX2Y2D01*\r\n\r\n%LPX*%\r\n",
       {{5, "polarity statement passed over: LPX"}}},
      {"several statements on one line",
       "X1D02*X2D01*%LPX*%%LPY*%\n%LPZ*%",
       {{1, "polarity statement passed over: LPX"},
        {1, "polarity statement passed over: LPY"},
        {2, "polarity statement passed over: LPZ"}}},
      {"a word of an extended command on the next line",
       "%MOMM*\n\nLPX*%",
       {{3, "polarity statement passed over: LPX"}}},
      {"a data block broken across lines: the line it starts on",
       "\nG36*X0Y0\nD02*X1\nY0D03*G37*",
       {{3, "a flash inside a region is read as a contour segment"}}},
      {"a macro's notes: the line of its %AM",
       "\n%AMM*\n$1=1+*\n1,1,1,0,0*%\n%ADD10M*%",
       {{2, "macro \"M\": macro word 1 \"$1=1+\": malformed expression; definition skipped"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadText(c.text).State.Notes, c.want) << c.name;
  }
}

// Work and memory stay linear in the input: step and repeat is recorded, not
// expanded; macro evaluation is bounded by a budget proportional to the input.
TEST(ReadGerber, BoundsTheWorkOfMacroApertures) {
  // Ten bytes repeated 100,000 times make a body of 1 MB, which sets the size of the budget in
  // this test.
  std::string body;
  for (int i = 0; i < 100'000; ++i) {
    body += "1,1,1,0,0*";
  }
  const std::string macro = "%AMBIG*" + body + "%";
  // Calls ReadGerber itself because the second part needs the error. One use of the macro
  // evaluates a few hundred thousand values, far below 16 times a million, and has to be accepted
  // in full.
  const auto once = gerber::ReadGerber(macro + "%ADD10BIG*%");
  ASSERT_TRUE(once.ok());
  EXPECT_EQ(once.value().State.Apertures.at(10).Primitives.size(), 100'000U);

  // A thousand short definitions hardly lengthen the text but repeat the evaluation a thousand
  // times: at four written values per circle that is 400 million against a budget of about 16
  // million.
  std::string many = macro;
  for (int code = 10; code < 1010; ++code) {
    many += "%ADD" + std::to_string(code) + "BIG*%";
  }
  // Going over the budget fails the whole reading and is not turned into a note.
  const auto refused = gerber::ReadGerber(many);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().Message.find("macro apertures need more evaluation than the limit of "
                                         "16 values per byte of input"),
            std::string::npos)
      << refused.error().Message;

  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFile(dir + "/big.gtp", many);
  const auto file = gerber::ReadGerberFile(dir + "/big.gtp");
  ASSERT_FALSE(file.ok());
  // Searching backwards from position 0 tests for a prefix: the file reader puts the path before
  // the same message.
  EXPECT_EQ(file.error().Message.rfind(dir + "/big.gtp: macro apertures need", 0), 0U)
      << file.error().Message;
  std::remove((dir + "/big.gtp").c_str());
}

TEST(ReadGerber, ReadsDeepExpressionsAndLongNumbers) {
  // An evaluator that called itself once per parenthesis or sign could run out of stack at this
  // depth. The number of minus signs is even, so they cancel out and the value is 2.
  const std::string open(100'000, '(');
  const std::string close(100'000, ')');
  const std::string signs(100'000, '-');
  const GerberFile deep =
      ReadText("%AMM*1,1," + open + "1" + close + "," + signs + "2,0*%%ADD10M*%");
  EXPECT_EQ(deep.State.Apertures.at(10).Primitives,
            (std::vector<MacroPrimitive>{{1, {1, 1, 2, 0, 0}}}));

  // The same digits are tried in a rotation, a step, a fraction and both arc offsets, since these
  // are separate places where a number is read. After the point they do not overflow but round to
  // the nearest double, 0.7777777777777778.
  const std::string digits(10'000, '7');
  const GerberFile numbers = ReadText("%LR" + digits + "*%%SRX2Y2I" + digits + "J0." + digits +
                                      "*%G75G03X1I" + digits + "J-" + digits + "D01*");
  EXPECT_EQ(numbers.State.Transforms.at(0).Rotation, kInf);
  EXPECT_EQ(numbers.State.StepRepeats.at(0).StepX, kInf);
  EXPECT_EQ(numbers.State.StepRepeats.at(0).StepY, 0.7777777777777778);
  // The transform and the start of the repeat come first, so the arc is the third command. The
  // repeat left open is closed after it.
  const GerberCommand& arc = numbers.Commands.at(2);
  EXPECT_EQ(arc.I, kInf);
  EXPECT_EQ(arc.J, -kInf);
}

}  // namespace

namespace {

// Hostile inputs measured on demand (tools/reader_limits.sh runs each under
// /usr/bin/time for its peak memory). They check the result, not the time.
void measure(const std::string& name, const std::string& text) {
  // The caller has already built the text, so the time covers the reading alone and no file
  // access.
  const auto start = std::chrono::steady_clock::now();
  const auto parsed = gerber::ReadGerber(text);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // The value below may be read only after this check. In a helper the assertion leaves just the
  // helper, and the calling test is still marked as failed.
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
  std::printf("%s: %.1f MB in %.3f s, %zu commands\n", name.c_str(), text.size() / 1e6,
              seconds.count(), parsed.value().Commands.size());
}

TEST(ReadGerberLimits, DISABLED_StepAndRepeatOfABillionCopies) {
  // A reader that expanded the copies would have to store 10 to the power of 18 flashes; one that
  // records the repeat makes three commands.
  measure("step and repeat 1e9 x 1e9", "%SRX1000000000Y1000000000I1J1*%X0Y0D03*%SR*%");
}

TEST(ReadGerberLimits, DISABLED_RegionOfTenMillionVertices) {
  // The points run through rows of 1000, and the region stays open during all ten million draws,
  // so this shows what one very long contour costs.
  std::string text = "%FSLAX46Y46*%G36*X0Y0D02*";
  for (int i = 0; i < 10'000'000; ++i) {
    text += "X" + std::to_string(i % 1000) + "Y" + std::to_string(i / 1000) + "D01*";
  }
  text += "G37*M02*";
  measure("region of 1e7 vertices", text);
}

TEST(ReadGerberLimits, DISABLED_MacroOfAHundredThousandPrimitives) {
  // The number added to $1 differs from word to word, and the two apertures pass different
  // parameters, so both of them need the body evaluated with their own values.
  std::string text = "%AMBIG*";
  for (int i = 0; i < 100'000; ++i) {
    text += "1,1,$1+" + std::to_string(i) + ",$2,$3*";
  }
  text += "%%ADD10BIG,1X2X3*%%ADD11BIG,2X2X3*%";
  measure("macro of 1e5 primitives, 2 apertures", text);
}

TEST(ReadGerberLimits, DISABLED_ExpressionNestedAHundredThousandDeep) {
  // The innermost term is a variable here, so its value has to be carried out through the complete
  // nesting.
  measure("expression nested 1e5 deep", "%AMM*1,1," + std::string(100'000, '(') + "$1" +
                                            std::string(100'000, ')') + ",0,0*%%ADD10M,1*%");
}

TEST(ReadGerberLimits, DISABLED_TwentyMegabyteLine) {
  std::string text;
  for (int i = 0; i < 2'000'000; ++i) {
    text += "X1Y1D01*";
  }
  // The 16 MB of draws are followed by four million digits without a letter, which form one block
  // that has to be scanned although it holds no word.
  text += std::string(4'000'000, '7') + "*";
  measure("20 MB line", text);
}

TEST(ReadGerberLimits, DISABLED_TenThousandDigitNumbers) {
  const std::string digits(10'000, '9');
  // These digits overflow wherever they stand. Each block opens a step and repeat and leaves it
  // open, so the next block's statement closes it, and the last one is closed at the end of the
  // text.
  const std::string block = "G75G03X" + digits + "Y" + digits + "I" + digits + "J" + digits +
                            "D01*%ADD" + digits + "C," + digits + "*%%SRX" + digits + "Y2I" +
                            digits + "J1*%";
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += block;
  }
  measure("10,000-digit numbers, 1000 times 7", text);
}

}  // namespace
