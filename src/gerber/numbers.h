// The numbers of the Gerber grammar: signed decimal integers and decimals.
// A conversion never throws; it reports how it went next to its result.
#pragma once

#include <cstdint>
#include <string_view>

namespace gerber {

enum class ConversionStatus {
  Ok,
  Invalid,     // not a number: the value is 0
  OutOfRange,  // well-formed but too large: the nearest limit (integers) or ±infinity (floats)
};

struct IntConversion {
  int64_t Value = 0;
  ConversionStatus Status = ConversionStatus::Invalid;
};

struct FloatConversion {
  double Value = 0;
  ConversionStatus Status = ConversionStatus::Invalid;
};

// Optional sign and decimal digits, nothing else.
IntConversion ParseInteger(std::string_view text);

// Optional sign, decimal digits with an optional point (at least one digit in
// all), optional exponent of "e" or "E", optional sign and digits; the nearest
// double, ties to even. A value too small even for a denormal is zero of its
// sign and counts as Ok; only overflow is OutOfRange.
FloatConversion ParseFloat(std::string_view text);

}  // namespace gerber
