// ParseGerber: reads a Gerber file (RS-274X with its legacy forms) into its
// model (gerber/model.h). Malformed content is not an error: what cannot be
// read is skipped, read as 0 or noted in State.Notes. Errors are a file that
// cannot be opened or read, and input that would need more work or memory
// than its size warrants (see ReadGerberText).
#pragma once

#include <string>
#include <string_view>

#include "gerber/error.h"
#include "gerber/model.h"

namespace gerber {

// Errors: "open <path>: <reason>", "read <path>: <reason>" (such as
// "read <path>: is a directory"), and those of ReadGerberText prefixed with
// "<path>: ".
Expected<GerberFile> ParseGerber(const std::string& filename);

// The same reading applied to text already in memory. The one error: macro
// apertures whose evaluated primitives would hold more values than a fixed
// multiple of the input size (kMacroValuesPerByte, plus a fixed allowance).
Expected<GerberFile> ReadGerberText(std::string_view text);

// ReadGerberText for callers that take what could be read: on error, the file
// as read up to the statement that exceeded the limit.
GerberFile ParseGerberText(std::string_view text);

// Evaluated macro values allowed per byte of input, beyond kMacroValuesFree.
inline constexpr size_t kMacroValuesPerByte = 16;
inline constexpr size_t kMacroValuesFree = size_t{1} << 22;

}  // namespace gerber
