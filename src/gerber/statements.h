// The statement parsers of the reader: each reads one word of an extended
// command (trimmed, without its asterisk, such as "FSLAX24Y24" or
// "ADD10C,0.5") into a small value, and knows nothing of the file around it.
// The interpreter (gerber/interpreter.h) applies the values to the model.
// A parser that finds its statement malformed returns nothing (or says why);
// the interpreter notes it and reads on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gerber/model.h"

namespace gerber {

// The value of one X, Y, I or J word's digit text in file units: text with a
// point is a decimal as it stands; otherwise the digits are divided by
// 10^Decimal, after padding to Integer + Decimal digits when trailing zeros
// are omitted. Malformed text reads as 0.
double CoordinateValue(std::string_view text, const CoordinateFormat& format);

// The integer a code's value text (D, or a step count) stands for: its
// decimal value truncated toward zero, saturated at the 64-bit limits; 0 for
// malformed text.
int64_t CodeValue(std::string_view text);

// FS [L|T|D] [A|I] [Nn] [Gn] Xab [Yab] [Dn] [Mn]: the formats of both axes
// (Y as X when it has none) and the notation when the statement gives one.
// Nothing when there is no X part.
struct FormatStatement {
  CoordinateFormat X;
  CoordinateFormat Y;
  std::optional<bool> Incremental;  // A: false, I: true
  bool operator==(const FormatStatement&) const = default;
};
std::optional<FormatStatement> ParseFormat(std::string_view word);

// MO: inch when the word holds "IN", else millimetre.
Unit ParseUnit(std::string_view word);

// ADDnn template [, p1 X p2 ...]: the code, the template name (C, R, O, P or
// a macro's name) and its parameters, signed decimals with exponents.
struct ApertureDefinition {
  int64_t Code = 0;
  std::string Template;
  std::vector<double> Parameters;
  bool operator==(const ApertureDefinition&) const = default;
};
struct ParsedApertureDefinition {
  std::optional<ApertureDefinition> Definition;
  // Why a definition with a code defines nothing ("aperture D13: negative
  // size; not defined"); empty for words that are no definition at all
  // ("ADD", "ADDC,5", "ADD10,5"), which are passed over silently.
  std::string Problem;
};
ParsedApertureDefinition ParseApertureDefinition(std::string_view word);

// Whether a template name is a standard aperture: C, R, O or P.
bool IsStandardTemplate(std::string_view name);

// AM: the words of one macro command, "AM<name>" first, then the body words
// (without line breaks). The name runs from "AM" to the asterisk, blanks and
// all; `words` must not be empty.
Macro ParseMacroDefinition(std::span<const std::string> words);

// LPD (dark) or LPC (clear); nothing for any other word.
std::optional<bool> ParseLoadPolarity(std::string_view word);

// LMN, LMX, LMY or LMXY; nothing for any other word.
struct Mirroring {
  bool X = false;  // x -> -x
  bool Y = false;  // y -> -y
  bool operator==(const Mirroring&) const = default;
};
std::optional<Mirroring> ParseLoadMirroring(std::string_view word);

// LR (degrees) and LS (factor): the one decimal after the code; nothing when
// the rest is not one decimal.
std::optional<double> ParseLoadRotation(std::string_view word);
std::optional<double> ParseLoadScaling(std::string_view word);

// SR with X (count), Y (count), I (step) and J (step) in any order, the last
// of each letter winning; counts absent, 0 or less read as 1. Nothing for a
// bare "SR", which closes the step and repeat in force.
std::optional<StepRepeat> ParseStepRepeat(std::string_view word);

// ABDnn opens block aperture nn; a bare AB closes the innermost block.
struct BlockStatement {
  enum class Kind : uint8_t { Open, Close, Malformed };
  Kind Type = Kind::Malformed;
  int64_t Code = 0;  // Open: the aperture the block defines
  bool operator==(const BlockStatement&) const = default;
};
BlockStatement ParseBlock(std::string_view word);

// IP: IPNEG (true, a negative image) or IPPOS (false); nothing for any
// other word.
std::optional<bool> ParseImagePolarity(std::string_view word);

// OF, SF, MI (A<value>B<value>, either part optional), IR (0, 90, 180 or
// 270) and AS (AXBY or AYBX), blanks ignored: `image` with the part the
// word sets; nothing when the word cannot be read or is none of these.
// Values are finite decimals.
std::optional<ImageParameters> ParseImageParameter(std::string_view word,
                                                   const ImageParameters& image);

}  // namespace gerber
