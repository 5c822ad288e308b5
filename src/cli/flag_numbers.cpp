#include "cli/flag_numbers.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

#include "gerber/lexer.h"

namespace cli {
namespace {

using gerber::ConversionStatus;
using gerber::FloatConversion;

bool isHexDigit(char c) {
  return gerber::IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char toLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` equals the lower-case word `word`, ignoring letter case.
bool equalsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (toLower(text[i]) != word[i]) {
      return false;
    }
  }
  return true;
}

// What the grammar check learns about an unsigned number.
struct NumberForm {
  bool Hex = false;
  bool Underscores = false;
  size_t MantissaEnd = 0;  // index of the exponent letter, or the size
};

// Checks a run of digits starting at `pos` and moves `pos` past it. An
// underscore must stand between two digits; with `afterPrefix` it may also
// follow the "0x" directly. Returns the number of digits, or -1 when an
// underscore is misplaced.
long scanDigits(std::string_view s, size_t& pos, bool hex, bool afterPrefix, bool& underscores) {
  const auto isDigit = [hex](char c) { return hex ? isHexDigit(c) : gerber::IsDigit(c); };
  long digits = 0;
  bool prevDigit = afterPrefix;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (isDigit(c)) {
      ++digits;
      prevDigit = true;
    } else if (c == '_') {
      if (!prevDigit || pos + 1 >= s.size() || !isDigit(s[pos + 1])) {
        return -1;
      }
      underscores = true;
      prevDigit = false;
    } else {
      break;
    }
  }
  return digits;
}

// The grammar of an unsigned decimal or "0x" hexadecimal number.
bool checkGrammar(std::string_view s, NumberForm& shape) {
  size_t pos = 0;
  shape.Hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  if (shape.Hex) {
    pos = 2;
  }
  const long intDigits = scanDigits(s, pos, shape.Hex, shape.Hex, shape.Underscores);
  if (intDigits < 0) {
    return false;
  }
  long fracDigits = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    fracDigits = scanDigits(s, pos, shape.Hex, false, shape.Underscores);
    if (fracDigits < 0) {
      return false;
    }
  }
  if (intDigits + fracDigits == 0) {
    return false;
  }
  shape.MantissaEnd = pos;
  if (pos == s.size()) {
    return !shape.Hex;  // a hexadecimal number needs its binary exponent
  }
  const char e = toLower(s[pos]);
  if (e != (shape.Hex ? 'p' : 'e')) {
    return false;
  }
  ++pos;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    ++pos;
  }
  return scanDigits(s, pos, false, false, shape.Underscores) > 0 && pos == s.size();
}

// from_chars reports a range error both when the result rounds to zero and
// when it is beyond the largest double. Those two ranges lie far apart (below
// 2^-1074 and at or above 2^1024), so the sign of the hexadecimal number's
// rough binary order tells them apart: true means too large. `s` holds no
// underscores and no "0x"; `mantissaEnd` is the index of its "p".
bool hexTooLarge(std::string_view s, size_t mantissaEnd) {
  const std::string_view mantissa = s.substr(0, mantissaEnd);
  const size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) {
    return false;  // zero
  }
  // The mantissa lies in [16^(order-1), 16^order).
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const auto order = first < point ? static_cast<long long>(point - first)
                                   : -static_cast<long long>(first - point - 1);
  // The binary exponent, bounded far beyond any double.
  constexpr long long kLimit = 1LL << 40;
  const long long exponent =
      std::clamp<long long>(gerber::ParseInteger(s.substr(mantissaEnd + 1)).Value, -kLimit, kLimit);
  return 4 * order + exponent > 0;
}

}  // namespace

FloatConversion ParseFlagFloat(std::string_view text) {
  const bool signedText = !text.empty() && (text[0] == '+' || text[0] == '-');
  const bool negative = signedText && text[0] == '-';
  const std::string_view body = text.substr(signedText ? 1 : 0);
  const double sign = negative ? -1.0 : 1.0;
  if (equalsWord(body, "inf") || equalsWord(body, "infinity")) {
    return {sign * std::numeric_limits<double>::infinity(), ConversionStatus::Ok};
  }
  if (!signedText && equalsWord(body, "nan")) {  // NaN takes no sign
    return {std::numeric_limits<double>::quiet_NaN(), ConversionStatus::Ok};
  }
  NumberForm shape;
  if (!checkGrammar(body, shape)) {
    return {};
  }

  // Without underscores a decimal is the Gerber grammar's; from_chars wants
  // hexadecimal digits without their "0x".
  std::string clean;
  if (!shape.Hex) {
    clean.reserve(text.size());
    if (negative) {
      clean.push_back('-');
    }
  }
  size_t mantissaEnd = shape.MantissaEnd - (shape.Hex ? 2 : 0);
  for (size_t i = shape.Hex ? 2 : 0; i < body.size(); ++i) {
    if (body[i] != '_') {
      clean.push_back(body[i]);
    } else if (i < shape.MantissaEnd) {
      --mantissaEnd;
    }
  }
  if (!shape.Hex) {
    return gerber::ParseFloat(clean);
  }
  double value = 0;
  const auto [end, ec] =
      std::from_chars(clean.data(), clean.data() + clean.size(), value, std::chars_format::hex);
  if (ec == std::errc::result_out_of_range) {
    // Overflow fails with infinity; underflow to zero is an ordinary result.
    if (hexTooLarge(clean, mantissaEnd)) {
      return {sign * std::numeric_limits<double>::infinity(), ConversionStatus::OutOfRange};
    }
    return {sign * 0.0, ConversionStatus::Ok};
  }
  if (ec != std::errc() || end != clean.data() + clean.size()) {
    return {};
  }
  return {sign * value, ConversionStatus::Ok};
}

}  // namespace cli
