// The warnings of a run, as the lines it logs: what the reader noted in each
// file, a paste layer that paints nothing, an outline that encloses no board
// or one that looks open. Pure: the run sequence prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "raster/raster.h"
#include "stencil/masks.h"

namespace cli {

// Warnings shown per file; the rest are counted in one line.
inline constexpr size_t kMaxWarningsPerFile = 10;

// "Warning: <path>: no unit statement (MO, G70 or G71); read as inch" when
// the file has none, then one "Warning: <path>:<line>: <note>" per reader
// note, at most kMaxWarningsPerFile in all, then "Warning: <path>: … and N
// more" for the rest.
std::vector<std::string> ReaderWarnings(const std::string& path, const gerber::GerberState& state);

// The warning for a paste raster without one white pixel.
std::optional<std::string> EmptyPasteWarning(const std::string& path, const raster::Raster& img);

// A board below this share of the outline's extent (the smallest rectangle
// holding the outline) is taken for an open outline: an open outline leaves
// only its stroke as board, a few percent of the extent, while closed boards
// fill far more of it (a triangle one half, a circle 79 %).
inline constexpr double kMinBoardShareOfExtent = 0.25;

// The warning for an outline that encloses no board, or a board smaller than
// kMinBoardShareOfExtent of its extent.
std::optional<std::string> OutlineWarning(const std::string& path,
                                          const stencil::BoardMeasure& board);

// The warning for a wall that reaches further below the sheet (wall height
// minus sheet height) than the board is thick, so that it stands on the
// table before the sheet lies on the board; `source` says where the
// thickness comes from. Nothing without a thickness (0) or a wall.
std::optional<std::string> WallDepthWarning(double wallHeightMM, double sheetMM,
                                            double boardThicknessMM, const std::string& source);

// The warning for a sheet that is not a whole number of the printer's
// layers, or is a single layer (a one-layer sheet leaves many stray holes).
// Nothing without a layer height (0) or a sheet.
std::optional<std::string> LayerWarning(double sheetMM, double layerHeightMM);

}  // namespace cli
