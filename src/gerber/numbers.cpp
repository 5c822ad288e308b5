#include "gerber/numbers.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace gerber {
namespace {

bool isDecDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Copies a run of digits starting at `pos` into `out`, dropping underscores that
// stand between two digits (or, with `afterPrefix`, right after "0x" and before a
// digit). Returns the number of digits copied, or -1 on a misplaced underscore.
int copyDigits(std::string_view s, size_t& pos, bool hex, bool afterPrefix, std::string& out) {
  auto isDigit = [hex](char c) { return hex ? isHexDigit(c) : isDecDigit(c); };
  int digits = 0;
  bool prevDigit = afterPrefix;
  while (pos < s.size()) {
    const char c = s[pos];
    if (isDigit(c)) {
      out.push_back(c);
      ++digits;
      prevDigit = true;
    } else if (c == '_') {
      if (!prevDigit || pos + 1 >= s.size() || !isDigit(s[pos + 1])) return -1;
      prevDigit = false;
    } else {
      break;
    }
    ++pos;
  }
  return digits;
}

// Normalises the unsigned part of a number into `out` (underscores removed,
// "0x" dropped for hex) after checking its grammar. Returns false when malformed.
bool normalise(std::string_view s, bool& hex, std::string& out) {
  size_t pos = 0;
  hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  if (hex) pos = 2;
  const int intDigits = copyDigits(s, pos, hex, hex, out);
  if (intDigits < 0) return false;
  int fracDigits = 0;
  if (pos < s.size() && s[pos] == '.') {
    out.push_back('.');
    ++pos;
    fracDigits = copyDigits(s, pos, hex, false, out);
    if (fracDigits < 0) return false;
  }
  if (intDigits + fracDigits == 0) return false;
  const bool hasExponent =
      pos < s.size() && (hex ? (s[pos] == 'p' || s[pos] == 'P') : (s[pos] == 'e' || s[pos] == 'E'));
  if (hex && !hasExponent) return false;
  if (hasExponent) {
    out.push_back(hex ? 'p' : 'e');
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) out.push_back(s[pos++]);
    const int expDigits = copyDigits(s, pos, false, false, out);
    if (expDigits <= 0) return false;
  }
  return pos == s.size();
}

}  // namespace

IntConversion ParseInteger(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {};
  for (char c : digits) {
    if (!isDecDigit(c)) return {};
  }
  // Parse with the sign attached so that the lowest value is reachable.
  std::string signedText;
  if (negative) signedText.push_back('-');
  signedText.append(digits);
  int64_t value = 0;
  const auto [end, ec] =
      std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return {negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max(),
            ConversionStatus::OutOfRange};
  }
  if (ec != std::errc() || end != signedText.data() + signedText.size()) return {};
  return {value, ConversionStatus::Ok};
}

FloatConversion ParseFloat(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equalsIgnoreCase(body, "inf") || equalsIgnoreCase(body, "infinity")) {
    return {sign * std::numeric_limits<double>::infinity(), ConversionStatus::Ok};
  }
  // NaN takes no sign.
  if (body.size() == text.size() && equalsIgnoreCase(body, "nan")) {
    return {std::numeric_limits<double>::quiet_NaN(), ConversionStatus::Ok};
  }
  bool hex = false;
  std::string clean;
  clean.reserve(body.size());
  if (!normalise(body, hex, clean)) return {};

  double value = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value, format);
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity and fails; underflow rounds to the nearest
    // denormal or zero and succeeds. strtod (C locale) tells the two apart.
    const std::string forStrtod = (hex ? "0x" : "") + clean;
    const double v = std::strtod(forStrtod.c_str(), nullptr);
    if (v == std::numeric_limits<double>::infinity()) {
      return {sign * v, ConversionStatus::OutOfRange};
    }
    return {sign * v, ConversionStatus::Ok};
  }
  if (ec != std::errc() || end != clean.data() + clean.size()) return {};
  return {sign * value, ConversionStatus::Ok};
}

}  // namespace gerber
