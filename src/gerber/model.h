// The in-memory model of a parsed Gerber file: the drawing commands in file
// order and the tables gathered while reading. Read-only once parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gerber/error.h"
#include "gerber/raster.h"

namespace gerber {

struct CoordinateFormat {
  int64_t Integer = 0;  // integer digits: recorded, not used
  int64_t Decimal = 0;  // decimal digits: coordinates without a point are divided by 10^Decimal
  bool operator==(const CoordinateFormat&) const = default;
};

enum class CommandType : uint8_t { Move, Draw, Flash, Aperture };

// "MOVE", "DRAW", "FLASH" or "APERTURE".
std::string_view CommandTypeName(CommandType type);

struct GerberCommand {
  CommandType Type = CommandType::Move;
  std::optional<double> X;  // file units; absent when the block gave no X
  std::optional<double> Y;
  std::optional<int64_t> D;
  bool operator==(const GerberCommand&) const = default;
};

struct Aperture {
  std::string Type;                // "C", "R", "O", ... or a macro name
  std::vector<double> Modifiers;   // parameters in file order, sizes in file units
  bool operator==(const Aperture&) const = default;
};

struct MacroPrimitive {
  int64_t Code = 0;
  std::vector<double> Modifiers;
  bool operator==(const MacroPrimitive&) const = default;
};

struct Macro {
  std::string Name;
  std::vector<MacroPrimitive> Primitives;
  bool operator==(const Macro&) const = default;
};

struct GerberState {
  std::unordered_map<int64_t, Aperture> Apertures;
  std::unordered_map<std::string, Macro> Macros;
  int64_t CurrentAperture = 0;
  double X = 0;
  double Y = 0;
  CoordinateFormat FormatX;
  CoordinateFormat FormatY;
  std::string Units = "MM";
  bool operator==(const GerberState&) const = default;
};

// A rectangle in the Gerber file's own unit.
struct Bounds {
  double MinX = 0;
  double MinY = 0;
  double MaxX = 0;
  double MaxY = 0;
  bool operator==(const Bounds&) const = default;
};

struct GerberFile {
  std::vector<GerberCommand> Commands;
  GerberState State;

  // The value of one X or Y word's digit text in file units.
  double parseCoordinate(std::string_view valStr, CoordinateFormat fmtSpec) const;

  // The extent of every flash and draw position, padded by 2 on every side.
  Bounds CalculateBounds() const;

  // Paints the file white on black in the frame `bounds` (or its own extent)
  // at `dpi` dots per inch; an error names the frame size it cannot make.
  Expected<Raster> Render(double dpi, const std::optional<Bounds>& bounds = std::nullopt) const;

  // Paints aperture `ap` centred on pixel (x, y) with `value`.
  void drawAperture(Raster& img, int64_t x, int64_t y, const Aperture& ap, double scale,
                    uint8_t value = Raster::kWhite) const;
  // Strokes `ap` along the segment from pixel (x1, y1) to pixel (x2, y2).
  void drawLine(Raster& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Aperture& ap,
                double scale, uint8_t value = Raster::kWhite) const;

  bool operator==(const GerberFile&) const = default;
};

GerberFile NewGerberFile();

// Paints the disc of radius r centred on pixel (x0, y0): every pixel with
// dx² + dy² ≤ r²; a negative radius paints nothing.
void drawCircle(Raster& img, int64_t x0, int64_t y0, int64_t r, uint8_t value = Raster::kWhite);

}  // namespace gerber
