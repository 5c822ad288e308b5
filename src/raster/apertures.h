// The images of aperture definitions: standard apertures (C, R, O, P) and
// macro primitives, built from their evaluated parameters in the file unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "raster/shapes.h"

namespace raster::geom {

// A standard aperture from its template letter and AD parameters, sizes in
// the file unit: "C" diameter [hole]; "R"/"O" x, y [hole]; "P" diameter,
// vertices [, rotation [, hole]]. A hole is one value (round) or two (x × y
// rectangle). Nothing for an unknown letter, missing or negative sizes, or a
// polygon outside 3–12 vertices; zero sizes give an image that paints nothing.
std::optional<ApertureImage> StandardAperture(std::string_view type,
                                              const std::vector<double>& params);

enum class PrimitiveStatus : uint8_t {
  Ok,
  MissingParameters,  // trailing parameters were missing and read as 0
  BadParameters,      // nothing added: impossible values (vertex counts, sizes)
  UnknownCode,        // nothing added
};

// Adds macro primitive `code` (1, 2/20, 21, 22, 4, 5, 6, 7; 0 comments are
// the caller's) with its evaluated parameters in order: exposure first where
// the primitive has one, rotation (degrees, about the macro origin) last.
PrimitiveStatus AddMacroPrimitive(ApertureImage& image, int64_t code,
                                  const std::vector<double>& params, double maxSagitta);

}  // namespace raster::geom
