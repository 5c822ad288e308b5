// ParseGerber: reads a Gerber file into its model. Malformed content is never
// an error (what cannot be read is skipped or read as 0); only a file that
// cannot be opened or read is.
#pragma once

#include <string>
#include <string_view>

#include "gerber/error.h"
#include "gerber/model.h"

namespace gerber {

Expected<GerberFile> ParseGerber(const std::string& filename);

// The same reading applied to text already in memory.
GerberFile ParseGerberText(std::string_view text);

}  // namespace gerber
