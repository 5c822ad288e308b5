// ReadGerberFile: reads a Gerber file (RS-274X with its legacy forms) into its
// model (gerber/model.h). Malformed content is not an error: what cannot be
// read is skipped, read as 0 or noted in State.Notes with its line. A file
// without a unit statement is read as inch. Errors are a file that cannot be
// opened or read or is no Gerber text, and input that would need more work
// or memory than its size warrants (see ReadGerber).
//
// The lexer (gerber/lexer.h) cuts the text into data words and the words of
// %-extended commands; an interpreter turns them into commands and tables:
// - a data word's G codes apply first (G01/G02/G03 and G10-G12 as linear,
//   G36/G37, G70/G71, G74/G75, G90/G91; G04 ends the word as a comment; the
//   rest do nothing); then a D code from 10 to 2^31-1 selects an aperture;
//   then D01, D02 or D03 operates at its X, Y (and I, J for arcs). Without
//   one, coordinates repeat the last of D01/D02/D03 (a move before any);
//   other D codes do nothing. M02 and M00 end the image;
// - FS (L/T/D or no zero letter, A/I, any N/G/D/M counts), MO, AD (signed
//   decimals with exponents; a C, R, O or P with a negative size, or a
//   malformed parameter, defines nothing; other names are macros, evaluated
//   here), AM (up to the % that closes it), LP, LM, LR, LS, SR, AB fill the
//   model, and so do the image parameters IP, OF, SF, MI, IR and AS (values
//   that cannot be read are noted);
//   everything else (attributes, IN, LN, IC, ...) is passed over;
// - at M02 or the end of the input an open region, blocks and step and
//   repeat are closed.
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
// "read <path>: is a directory"), a file larger than kMaxInputBytes (a
// regular file refused by its size before it is read, a stream such as
// /dev/zero stopped there), running out of memory, "<path>: not a Gerber
// file: it looks like <what>" for content that SniffContent (gerber/sniff.h)
// takes for another kind of file, and those of ReadGerber; all but the
// first two prefixed with "<path>: ".
Expected<GerberFile> ReadGerberFile(const std::string& filename);

// The largest input file read: 1 GiB, some fifty times the largest Gerber
// files CAD tools write, and about the most the reader's memory (tens of
// bytes per input byte) lets a large machine hold.
inline constexpr int64_t kMaxInputBytes = int64_t{1} << 30;

// The same reading applied to text already in memory. The one error: macro
// apertures whose evaluated primitives would hold more values than a fixed
// multiple of the input size (kMacroValuesPerByte, plus a fixed allowance).
Expected<GerberFile> ReadGerber(std::string_view text);

// Evaluated macro values allowed per byte of input, beyond kMacroValuesFree.
inline constexpr size_t kMacroValuesPerByte = 16;
inline constexpr size_t kMacroValuesFree = size_t{1} << 22;

}  // namespace gerber
