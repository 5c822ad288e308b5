/*
 * Turns parser notes, raster content and board, wall and layer measurements into warning text,
 * holding no state between calls. The reader's warnings come back as a capped list, while each
 * other check yields one line or nothing, so a caller can run them independently and in any order.
 */
#include "cli/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

std::vector<std::string> ReaderWarnings(const std::string& path, const gerber::GerberState& state) {
  std::vector<std::string> lines;
  // Counts the lines an uncapped list would have, including notes the reader itself dropped. With
  // no unit stated, 12 notes kept and 3 dropped, total is 16; ten lines are shown and the last
  // reports 6 more.
  const size_t total = (state.UnitsStated ? 0 : 1) + state.Notes.size() + state.NotesDropped;
  if (!state.UnitsStated) {
    lines.push_back("Warning: " + path + ": no unit statement (MO, G70 or G71); read as inch");
  }
  for (const gerber::Note& note : state.Notes) {
    // The unit warning uses one of the places, leaving nine for notes.
    if (lines.size() == kMaxWarningsPerFile) {
      break;
    }
    std::string line = "Warning: " + path;
    // A note without a positive line number names the file alone.
    if (note.Line > 0) {
      line += ":" + std::to_string(note.Line);
    }
    line += ": " + note.Text;
    lines.push_back(std::move(line));
  }
  if (total > lines.size()) {
    lines.push_back("Warning: " + path + ": \u2026 and " + std::to_string(total - lines.size()) +
                    " more");
  }
  return lines;
}

std::optional<std::string> EmptyPasteWarning(const std::string& path, const raster::Raster& img) {
  if (img.AnyWhite()) {
    return std::nullopt;
  }
  return "Warning: " + path + ": the paste layer paints nothing; the stencil has no openings";
}

std::optional<std::string> OutlineWarning(const std::string& path,
                                          const stencil::BoardMeasure& board) {
  // Leaves before the extent is used, so the share below is computed only for a board with pixels.
  if (board.Pixels == 0) {
    return "Warning: " + path + ": the outline encloses no board; the model has no sheet";
  }
  // Both bounds are inclusive, hence the + 1: columns 10 to 19 are 10 pixels wide.
  const double extent = static_cast<double>(board.MaxX - board.MinX + 1) *
                        static_cast<double>(board.MaxY - board.MinY + 1);
  const double share = static_cast<double>(board.Pixels) / extent;
  if (share >= kMinBoardShareOfExtent) {
    return std::nullopt;
  }
  return "Warning: " + path + ": the board covers " + std::to_string(std::lround(share * 100)) +
         " % of the outline's extent; is the outline open?";
}

std::optional<std::string> WallDepthWarning(double wallHeightMM, double sheetMM,
                                            double boardThicknessMM, const std::string& source) {
  // A thousandth of a millimetre: the options' decimals do not add up exactly.
  constexpr double kSlack = 1e-3;
  const double depth = wallHeightMM - sheetMM;
  // The negated comparisons also turn NaN away. A 1.8 mm wall on a 0.12 mm sheet reaches 1.68 mm
  // down, too far for a 1.6 mm board, and 1.72 is suggested.
  if (!(boardThicknessMM > 0) || !(depth > boardThicknessMM + kSlack)) {
    return std::nullopt;
  }
  char text[320];
  std::snprintf(text, sizeof text,
                "Warning: the wall reaches %g mm below the sheet, more than the %g mm board (%s): "
                "it stands on the table before the sheet lies on the board; -wall-height=%g fits",
                depth, boardThicknessMM, source.c_str(), boardThicknessMM + sheetMM);
  return std::string(text);
}

std::optional<std::string> LayerWarning(double sheetMM, double layerHeightMM) {
  if (!(layerHeightMM > 0) || !(sheetMM > 0)) {
    return std::nullopt;
  }
  const double layers = sheetMM / layerHeightMM;
  const double whole = std::round(layers);
  char text[320];
  // The tolerance absorbs division rounding and grows with the layer count.
  if (std::fabs(layers - whole) > 1e-6 * std::max(1.0, layers)) {
    // At least one layer, so that a sheet thinner than a layer is never offered height 0. For 0.15
    // mm in 0.04 mm layers, 3.75 gives 0.12 or 0.16.
    const double below = std::max(1.0, std::floor(layers));
    std::snprintf(text, sizeof text,
                  "Warning: the %g mm sheet is not a whole number of %g mm layers (%.3g): the "
                  "slicer prints another height; -height=%g or %g fits",
                  sheetMM, layerHeightMM, layers, below * layerHeightMM,
                  (below + 1) * layerHeightMM);
    return std::string(text);
  }
  if (whole == 1) {
    std::snprintf(text, sizeof text,
                  "Warning: the %g mm sheet is a single %g mm layer, which leaves many stray "
                  "holes in it; print two or more (-height=%g, or -layer-height=%g)",
                  sheetMM, layerHeightMM, 2 * layerHeightMM, sheetMM / 2);
    return std::string(text);
  }
  return std::nullopt;
}

}  // namespace cli
