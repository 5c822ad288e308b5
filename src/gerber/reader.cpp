#include "gerber/reader.h"

namespace gerber {

// Placeholder until the reader lands.
Expected<GerberFile> ParseGerber(const std::string& filename) {
  return Error{"open " + filename + ": not implemented"};
}
GerberFile ParseGerberText(std::string_view) { return NewGerberFile(); }
double GerberFile::parseCoordinate(std::string_view, CoordinateFormat) const { return 0; }

}  // namespace gerber
