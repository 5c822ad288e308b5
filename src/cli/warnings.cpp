#include "cli/warnings.h"

#include <cmath>

namespace cli {

std::vector<std::string> ReaderWarnings(const std::string& path, const gerber::GerberState& state) {
  std::vector<std::string> lines;
  const size_t total = (state.UnitsStated ? 0 : 1) + state.Notes.size() + state.NotesDropped;
  if (!state.UnitsStated) {
    lines.push_back("Warning: " + path + ": no unit statement (MO, G70 or G71); read as inch");
  }
  for (const gerber::Note& note : state.Notes) {
    if (lines.size() == kMaxWarningsPerFile) {
      break;
    }
    std::string line = "Warning: " + path;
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
  if (board.Pixels == 0) {
    return "Warning: " + path + ": the outline encloses no board; the model has no sheet";
  }
  const double extent = static_cast<double>(board.MaxX - board.MinX + 1) *
                        static_cast<double>(board.MaxY - board.MinY + 1);
  const double share = static_cast<double>(board.Pixels) / extent;
  if (share >= kMinBoardShareOfExtent) {
    return std::nullopt;
  }
  return "Warning: " + path + ": the board covers " + std::to_string(std::lround(share * 100)) +
         " % of the outline's extent; is the outline open?";
}

}  // namespace cli
