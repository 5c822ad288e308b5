// The entry points of the reading library: a Gerber file (RS-274X with its
// legacy forms) or text in memory into its model (gerber/model.h).
// Malformed content is not an error: what cannot be read is skipped, read as
// 0 or noted in State.Notes with its line. A file without a unit statement is
// read as inch.
//
// The lexer (gerber/lexer.h) cuts the text into data blocks and the words of
// %-extended commands; the interpreter (gerber/interpreter.h) turns them into
// commands and tables, reading statements with gerber/statements.h.
// Time is linear in the input; memory is linear in the input (about 80
// bytes per command), macro evaluation included through its budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gerber/error.h"
#include "gerber/model.h"

namespace gerber {

// Errors: "open <path>: <reason>", "read <path>: <reason>" (such as
// "read <path>: is a directory", or "read <path>: not a regular file" for a
// FIFO, device or socket, which is never read), a file larger than
// kMaxInputBytes (refused by its size before it is read, or stopped there
// should it grow while read), running out of memory, "<path>: not a Gerber
// file: it looks like <what>" for content that SniffContent (gerber/sniff.h)
// takes for another kind of file, and those of ReadGerber; all but the
// first two prefixed with "<path>: ".
Expected<GerberFile> ReadGerberFile(const std::string& filename);

// The largest input file read: 1 GiB, some fifty times the largest Gerber
// files CAD tools write, and about the most the reader's memory (tens of
// bytes per input byte) lets a large machine hold.
inline constexpr int64_t kMaxInputBytes = int64_t{1} << 30;

// Reads text already in memory. The one error: macro apertures whose
// evaluated primitives would hold more values than a fixed multiple of the
// input size (kMacroValuesPerByte of gerber/interpreter.h, plus a fixed
// allowance).
Expected<GerberFile> ReadGerber(std::string_view text);

}  // namespace gerber
