// ParseGerber: reads a Gerber file into its model. Malformed content is never
// an error (what cannot be read is skipped or read as 0); only a file that
// cannot be opened or read is.
//
// The whole file is read into memory and cut by the lexer (gerber/lexer.h)
// into data words and the words of %-extended commands; an interpreter turns
// them into commands and tables:
// - a data word Dnn (nn >= 10, also written G54Dnn) selects an aperture;
// - any other data word with X, Y or D words becomes one MOVE, DRAW or FLASH,
//   the last D word of value 1, 2 or 3 deciding which; G04 comments, G and M
//   codes and I/J offsets are passed over;
// - FS (only the form FSLAXabYab), MO, AD (parameters of digits, points and X
//   only) and AM (up to the % that closes it) fill the state; every other
//   extended command is passed over.
#pragma once

#include <string>
#include <string_view>

#include "gerber/error.h"
#include "gerber/model.h"

namespace gerber {

// Errors: "open <path>: <reason>" and "read <path>: <reason>", such as
// "read <path>: is a directory".
Expected<GerberFile> ParseGerber(const std::string& filename);

// The same reading applied to text already in memory.
GerberFile ParseGerberText(std::string_view text);

}  // namespace gerber
