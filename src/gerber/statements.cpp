/*
 * Turns the words of extended commands into small values. The functions keep no state, so a result
 * depends on the arguments alone. The statement parsers work by fixed offset: most skip the
 * two-letter code without checking it, so the caller has to pick the parser that fits the word.
 * Malformed words come back as an empty optional, a Malformed kind or a problem text, while unit
 * words always yield a unit. CoordinateValue and CodeValue instead read bare value text and always
 * return a number; the step counts go through CodeValue as well.
 */
#include "gerber/statements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "gerber/lexer.h"
#include "gerber/numbers.h"

namespace gerber {
namespace {

// 10^n; the powers up to 10^22 are exact doubles, as std::pow gives them.
double powerOfTen(int64_t n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n < static_cast<int64_t>(std::size(kExact))) {
    return kExact[n];
  }
  return std::pow(10.0, static_cast<double>(n));
}

// A signed decimal of aperture parameters: [sign] digits [. digits] or
// [sign] . digits, with an optional exponent; blanks around it are dropped.
std::optional<double> decimalParameter(std::string_view text) {
  text = TrimSpace(text);
  const size_t sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  if (DecimalEnd(text, sign) != text.size()) {
    return std::nullopt;
  }
  return ParseFloat(text).Value;
}

// The value text after the last `letter` of a statement such as
// SRX3Y2I5.0J4.0: the digits, points and signs that follow it.
std::optional<std::string_view> letterValue(std::string_view text, char letter) {
  std::optional<std::string_view> found;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != letter) {
      continue;
    }
    size_t end = pos + 1;
    while (end < text.size() &&
           (IsDigit(text[end]) || text[end] == '.' || text[end] == '-' || text[end] == '+')) {
      ++end;
    }
    found = text.substr(pos + 1, end - pos - 1);
    // The loop's own increment then lands on the character that ended the value, which may be the
    // same letter again.
    pos = end - 1;
  }
  return found;
}

// A finite decimal number of an image parameter.
std::optional<double> imageNumber(std::string_view text) {
  double v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars accepts a minus sign but no plus, so the plus is stepped over here.
  if (!text.empty() && *first == '+') {
    ++first;
  }
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // first == last catches empty text and a lone "+"; ptr != last rejects trailing characters. The
  // isfinite test is needed because std::from_chars also reads "inf" and "nan".
  if (first == last || ec != std::errc() || ptr != last || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// A step count: 1 when absent, 0 or less; saturated for huge values.
int64_t stepCount(std::optional<std::string_view> text) {
  if (!text) {
    return 1;
  }
  const int64_t value = CodeValue(*text);
  return value < 1 ? 1 : value;
}

}  // namespace

double CoordinateValue(std::string_view text, const CoordinateFormat& format) {
  if (text.find('.') != std::string_view::npos) {
    return ParseFloat(text).Value;
  }
  // Trailing zeros omitted: the digits stand for the first of Integer +
  // Decimal places, so the missing ones multiply the value by ten each.
  int64_t padding = 0;
  // With 2 integer and 4 decimal places, "015" has 3 digits, so padding is 3 and scale is 1: 15 /
  // 10 = 1.5, the same as "015000" / 10^4. The sign is no digit place and must not be counted.
  if (format.TrailingZeros) {
    const size_t sign = !text.empty() && (text.front() == '-' || text.front() == '+') ? 1 : 0;
    const auto digits = static_cast<int64_t>(text.size() - sign);
    padding = std::max<int64_t>(0, format.Integer + format.Decimal - digits);
  }
  // Negative when the digits end before the decimal point: "1" in the same 2.4 format has padding
  // 5 and scale -1, hence 1 * 10 = 10.
  const int64_t scale = format.Decimal - padding;
  double value = 0;
  if (const auto digits = MatchShortInteger(text)) {
    const auto magnitude = static_cast<double>(digits->Magnitude);
    value = digits->Negative ? -magnitude : magnitude;
  } else {
    value = ParseFloat(text).Value;
  }
  // Divides by a positive power because 10^-n has no exact double; with an exact numerator and
  // power the quotient is rounded only once.
  return scale >= 0 ? value / powerOfTen(scale) : value * powerOfTen(-scale);
}

int64_t CodeValue(std::string_view text) {
  if (const auto digits = MatchShortInteger(text)) {
    return digits->Negative ? -digits->Magnitude : digits->Magnitude;
  }
  const double value = std::trunc(ParseFloat(text).Value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Must come before the cast: NaN fails both limit tests below, and converting it to an integer
  // is undefined.
  if (std::isnan(value)) {
    return 0;
  }
  // The largest int64_t, 2^63 - 1, has no double of its own, so the test is >= against 2^63. The
  // lower test is strict because -2^63 itself fits.
  if (value >= kLimit) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value < -kLimit) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}

// Walks the word once, left to right. "FSLAX24Y24" skips "FS", takes L and A as flags, then reads
// X24 and Y24 as one digit pair per axis. The flags must come before the axes, since the
// trailing-zero flag is copied into each format as it is built.
std::optional<FormatStatement> ParseFormat(std::string_view word) {
  size_t pos = 2;
  bool trailing = false;
  std::optional<bool> incremental;
  if (pos < word.size() && (word[pos] == 'L' || word[pos] == 'T' || word[pos] == 'D')) {
    trailing = word[pos] == 'T';
    ++pos;
  }
  if (pos < word.size() && (word[pos] == 'A' || word[pos] == 'I')) {
    incremental = word[pos] == 'I';
    ++pos;
  }
  std::optional<CoordinateFormat> fx;
  std::optional<CoordinateFormat> fy;
  while (pos < word.size()) {
    const char letter = word[pos];
    if ((letter == 'X' || letter == 'Y') && pos + 2 < word.size() && IsDigit(word[pos + 1]) &&
        IsDigit(word[pos + 2])) {
      const CoordinateFormat f{word[pos + 1] - '0', word[pos + 2] - '0', trailing};
      (letter == 'X' ? fx : fy) = f;
      pos += 3;
      continue;
    }
    // The N, G, D and M parts are stepped over with their digits and leave no trace in the result.
    if ((letter == 'N' || letter == 'G' || letter == 'D' || letter == 'M') &&
        pos + 1 < word.size() && IsDigit(word[pos + 1])) {
      pos += 2;
      while (pos < word.size() && IsDigit(word[pos])) {
        ++pos;
      }
      continue;
    }
    // An unknown character ends the reading but keeps what was found, so "FSLAX24?" still yields a
    // format.
    break;
  }
  if (!fx) {
    return std::nullopt;
  }
  return FormatStatement{*fx, fy ? *fy : *fx, incremental};
}

Unit ParseUnit(std::string_view word) {
  return word.find("IN") != std::string_view::npos ? Unit::Inch : Unit::Millimetre;
}

bool IsStandardTemplate(std::string_view name) {
  return name == "C" || name == "R" || name == "O" || name == "P";
}

ParsedApertureDefinition ParseApertureDefinition(std::string_view word) {
  if (!word.starts_with("ADD")) {
    return {};
  }
  size_t pos = 3;
  while (pos < word.size() && IsDigit(word[pos])) {
    ++pos;
  }
  if (pos == 3) {
    return {};
  }
  ApertureDefinition definition;
  definition.Code = ParseInteger(word.substr(3, pos - 3)).Value;
  const std::string_view rest = word.substr(pos);
  const size_t comma = rest.find(',');
  const std::string_view name = TrimSpace(rest.substr(0, comma));
  if (name.empty()) {
    return {};
  }
  const std::string aperture = "aperture D" + std::to_string(definition.Code);
  definition.Template = std::string(name);
  if (comma != std::string_view::npos) {
    std::string_view params = rest.substr(comma + 1);
    for (;;) {
      const size_t cut = params.find('X');
      const std::string_view text = params.substr(0, cut);
      const bool last = cut == std::string_view::npos;
      // Lets "C,0.5X" pass with one parameter and "C," with none; an empty text before another X
      // still goes to decimalParameter.
      if (last && TrimSpace(text).empty()) {
        break;  // an empty trailing parameter
      }
      const auto value = decimalParameter(text);
      if (!value) {
        // The quoted text is cut to 40 characters to bound the message length.
        return {std::nullopt, aperture + ": malformed parameter \"" +
                                  std::string(TrimSpace(text).substr(0, 40)) + "\"; not defined"};
      }
      definition.Parameters.push_back(*value);
      if (last) {
        break;
      }
      params.remove_prefix(cut + 1);
    }
  }
  // Macro parameters may be negative, as their meaning depends on the macro. Of the standard ones
  // only the third parameter of P, its rotation, may be: "P,1X6X-30" passes and "C,-1" is refused.
  // Zero passes too.
  if (IsStandardTemplate(name)) {
    for (size_t k = 0; k < definition.Parameters.size(); ++k) {
      const bool rotation = name == "P" && k == 2;
      if (!rotation && definition.Parameters[k] < 0) {
        return {std::nullopt, aperture + ": negative size; not defined"};
      }
    }
  }
  return {std::move(definition), {}};
}

// The body words are stored as text in their given order; none of them is interpreted here.
Macro ParseMacroDefinition(std::span<const std::string> words) {
  Macro macro;
  macro.Name = words.front().substr(2);
  for (const std::string& body : words.subspan(1)) {
    macro.Words.push_back(body);
  }
  return macro;
}

// True is dark and false is clear, so test for a value before reading the polarity.
std::optional<bool> ParseLoadPolarity(std::string_view word) {
  if (word != "LPD" && word != "LPC") {
    return std::nullopt;
  }
  return word == "LPD";
}

std::optional<Mirroring> ParseLoadMirroring(std::string_view word) {
  // The word needs at least two characters, or substr throws std::out_of_range. The axis order is
  // fixed: "YX" is refused.
  const std::string_view axes = word.substr(2);
  if (axes == "N" || axes == "X" || axes == "Y" || axes == "XY") {
    return Mirroring{axes.find('X') != std::string_view::npos,
                     axes.find('Y') != std::string_view::npos};
  }
  return std::nullopt;
}

std::optional<double> ParseLoadRotation(std::string_view word) {
  return decimalParameter(word.substr(2));
}

// No range check is made: a zero or negative factor is returned as read.
std::optional<double> ParseLoadScaling(std::string_view word) {
  return decimalParameter(word.substr(2));
}

std::optional<StepRepeat> ParseStepRepeat(std::string_view word) {
  const std::string_view body = word.substr(2);
  // Only a bare "SR" closes; "SRI5" still opens a repeat, with both counts 1 and StepY 0.
  if (body.empty()) {
    return std::nullopt;
  }
  StepRepeat repeat;
  repeat.CountX = stepCount(letterValue(body, 'X'));
  repeat.CountY = stepCount(letterValue(body, 'Y'));
  const auto stepX = letterValue(body, 'I');
  const auto stepY = letterValue(body, 'J');
  repeat.StepX = stepX ? ParseFloat(*stepX).Value : 0;
  repeat.StepY = stepY ? ParseFloat(*stepY).Value : 0;
  return repeat;
}

BlockStatement ParseBlock(std::string_view word) {
  const std::string_view body = TrimSpace(word.substr(2));
  if (body.empty()) {
    return {BlockStatement::Kind::Close, 0};
  }
  if (body.size() < 2 || body.front() != 'D') {
    return {};
  }
  const IntConversion code = ParseInteger(body.substr(1));
  // Falls back to the default kind, Malformed, so an unreadable code is never taken for a Close.
  if (code.Status != ConversionStatus::Ok) {
    return {};
  }
  return {BlockStatement::Kind::Open, code.Value};
}

std::optional<bool> ParseImagePolarity(std::string_view word) {
  if (word == "IPNEG") {
    return true;
  }
  if (word == "IPPOS") {
    return false;
  }
  return std::nullopt;
}

std::optional<ImageParameters> ParseImageParameter(std::string_view word,
                                                   const ImageParameters& image) {
  std::string plain;
  for (char c : word) {
    if (c != ' ') {
      plain.push_back(c);
    }
  }
  // Changes go to a copy, so a refused word leaves the caller's parameters as they were.
  ImageParameters ip = image;
  const std::string_view code = std::string_view(plain).substr(0, 2);
  const std::string_view rest = std::string_view(plain).substr(2);
  if (code == "OF" || code == "SF" || code == "MI") {
    // A<value>B<value>, either part optional.
    std::optional<double> a;
    std::optional<double> b;
    size_t pos = 0;
    // Each round takes an axis letter and the text up to the next A or B: "A1.5B-2" gives a = 1.5,
    // then b = -2. A letter without a number refuses the whole word, and a repeated axis keeps its
    // last value.
    while (pos < rest.size()) {
      const char axis = rest[pos];
      size_t end = pos + 1;
      while (end < rest.size() && rest[end] != 'A' && rest[end] != 'B') {
        ++end;
      }
      const std::optional<double> v = imageNumber(rest.substr(pos + 1, end - pos - 1));
      if (!v || (axis != 'A' && axis != 'B')) {
        return std::nullopt;
      }
      (axis == 'A' ? a : b) = v;
      pos = end;
    }
    if (code == "OF") {
      // An omitted part returns to its neutral value instead of keeping the one in `image`: "OFA1"
      // also sets OffsetB to 0, and a bare "SF" sets both scales to 1.
      ip.OffsetA = a.value_or(0);
      ip.OffsetB = b.value_or(0);
    } else if (code == "SF") {
      ip.ScaleA = a.value_or(1);
      ip.ScaleB = b.value_or(1);
    } else {
      ip.MirrorA = a.value_or(0) != 0;
      ip.MirrorB = b.value_or(0) != 0;
    }
    return ip;
  }
  if (code == "IR") {
    const std::optional<double> v = imageNumber(rest);
    // The four angles are exact doubles, so plain comparison works, "90.0" counts as 90 and the
    // cast to int loses nothing.
    if (!v || (*v != 0 && *v != 90 && *v != 180 && *v != 270)) {
      return std::nullopt;
    }
    ip.Rotation = static_cast<int>(*v);
    return ip;
  }
  if (code == "AS" && (rest == "AXBY" || rest == "AYBX")) {
    ip.SwapAxes = rest == "AYBX";
    return ip;
  }
  return std::nullopt;
}

}  // namespace gerber
