// The number syntax of the command line's float options, as Go's flag package
// reads them: the Gerber grammar's decimals plus "0x" hexadecimal, underscores
// between digits and the words Inf, Infinity and NaN.
#pragma once

#include <string_view>

#include "gerber/numbers.h"

namespace cli {

// Decimal or "0x" hexadecimal (binary exponent required) notation, underscores
// between digits, Inf/Infinity/NaN in any case; the nearest double, ties to even.
// A value too small even for a denormal is zero of its sign and counts as Ok;
// only overflow is OutOfRange.
gerber::FloatConversion ParseFlagFloat(std::string_view text);

}  // namespace cli
