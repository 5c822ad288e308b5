#include "gerber/model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gerber/numbers.h"

namespace gerber {

std::string_view CommandTypeName(CommandType type) {
  switch (type) {
    case CommandType::Move:
      return "MOVE";
    case CommandType::Draw:
      return "DRAW";
    case CommandType::Flash:
      return "FLASH";
    case CommandType::Aperture:
      return "APERTURE";
    case CommandType::Arc:
      return "ARC";
    case CommandType::RegionBegin:
      return "REGION_BEGIN";
    case CommandType::RegionEnd:
      return "REGION_END";
    case CommandType::Polarity:
      return "POLARITY";
    case CommandType::Transform:
      return "TRANSFORM";
    case CommandType::StepRepeatBegin:
      return "STEP_REPEAT_BEGIN";
    case CommandType::StepRepeatEnd:
      return "STEP_REPEAT_END";
  }
  return "MOVE";
}

GerberFile NewGerberFile() {
  return GerberFile{};
}

namespace {

// The value of an optional minus sign and 1 to 15 digits, which a double
// holds exactly, so the float conversion would give the same number. Files
// are made of such words; this keeps them off the general conversion.
std::optional<double> shortInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const size_t first = negative ? 1 : 0;
  if (text.size() <= first || text.size() - first > 15) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  const auto magnitude = static_cast<double>(value);
  return negative ? -magnitude : magnitude;
}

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

}  // namespace

double GerberFile::parseCoordinate(std::string_view valStr, CoordinateFormat fmtSpec) const {
  if (valStr.find('.') != std::string_view::npos) {
    return ParseFloat(valStr).Value;
  }
  // Trailing zeros omitted: the digits stand for the first of Integer +
  // Decimal places, so the missing ones multiply the value by ten each.
  int64_t padding = 0;
  if (fmtSpec.TrailingZeros) {
    const size_t sign = !valStr.empty() && (valStr.front() == '-' || valStr.front() == '+') ? 1 : 0;
    const auto digits = static_cast<int64_t>(valStr.size() - sign);
    padding = std::max<int64_t>(0, fmtSpec.Integer + fmtSpec.Decimal - digits);
  }
  const int64_t scale = fmtSpec.Decimal - padding;
  if (const auto value = shortInteger(valStr)) {
    return scale >= 0 ? *value / powerOfTen(scale) : *value * powerOfTen(-scale);
  }
  const double value = ParseFloat(valStr).Value;
  return scale >= 0 ? value / powerOfTen(scale) : value * powerOfTen(-scale);
}

}  // namespace gerber
