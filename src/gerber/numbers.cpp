#include "gerber/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

#include "gerber/lexer.h"

namespace gerber {
namespace {

// from_chars reports a range error both when the result rounds to zero and
// when it is beyond the largest double. Those two ranges lie far apart (below
// 2^-1074 and at or above 2^1024), so the sign of the number's rough decimal
// order tells them apart: true means too large. `s` is a well-formed
// unsigned decimal.
bool isTooLarge(std::string_view s) {
  const size_t mantissaEnd = std::min(s.find_first_of("eE"), s.size());
  // The order of the first significant digit: the mantissa's value lies in
  // [10^(order-1), 10^order).
  long long order = 0;
  long long intDigits = 0;  // integer digits from the first significant one on
  long long fracPlace = 0;
  bool inFraction = false;
  bool found = false;
  for (const char c : s.substr(0, mantissaEnd)) {
    if (c == '.') {
      inFraction = true;
      continue;
    }
    if (!inFraction) {
      if (found || c != '0') {
        ++intDigits;
      }
      found = found || c != '0';
    } else {
      ++fracPlace;
      if (!found && c != '0') {
        found = true;
        order = 1 - fracPlace;
        break;
      }
    }
  }
  if (!found) {
    return false;
  }
  if (intDigits > 0) {
    order = intDigits;
  }
  // The exponent, saturated far beyond any double.
  constexpr long long kLimit = 1LL << 40;
  long long exponent = 0;
  bool negative = false;
  size_t pos = mantissaEnd + 1;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos++] == '-';
  }
  for (; pos < s.size(); ++pos) {
    if (exponent < kLimit) {
      exponent = exponent * 10 + (s[pos] - '0');
    }
  }
  if (negative) {
    exponent = -exponent;
  }
  return order + exponent > 0;
}

}  // namespace

IntConversion ParseInteger(std::string_view text) {
  const bool signedText = !text.empty() && (text[0] == '+' || text[0] == '-');
  const std::string_view digits = text.substr(signedText ? 1 : 0);
  if (digits.empty()) {
    return {};
  }
  for (const char c : digits) {
    if (!IsDigit(c)) {
      return {};
    }
  }
  // from_chars takes "-" but not "+"; parsing with the minus attached reaches
  // the lowest value.
  const bool negative = signedText && text[0] == '-';
  const std::string_view parsed = negative ? text : digits;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return {negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max(),
            ConversionStatus::OutOfRange};
  }
  if (ec != std::errc() || end != parsed.data() + parsed.size()) {
    return {};
  }
  return {value, ConversionStatus::Ok};
}

FloatConversion ParseFloat(std::string_view text) {
  const bool signedText = !text.empty() && (text[0] == '+' || text[0] == '-');
  const bool negative = signedText && text[0] == '-';
  const std::string_view body = text.substr(signedText ? 1 : 0);
  const double sign = negative ? -1.0 : 1.0;
  if (DecimalEnd(body, 0) != body.size()) {
    return {};
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow fails with infinity; underflow to zero is an ordinary result.
    if (isTooLarge(body)) {
      return {sign * std::numeric_limits<double>::infinity(), ConversionStatus::OutOfRange};
    }
    return {sign * 0.0, ConversionStatus::Ok};
  }
  if (ec != std::errc() || end != body.data() + body.size()) {
    return {};
  }
  return {sign * value, ConversionStatus::Ok};
}

}  // namespace gerber
