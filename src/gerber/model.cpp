#include "gerber/model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "gerber/lexer.h"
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

std::string_view UnitName(Unit unit) {
  return unit == Unit::Inch ? "IN" : "MM";
}

double UnitMillimetres(const GerberState& state) {
  return state.Units == Unit::Inch ? 25.4 : 1.0;
}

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
  double value = 0;
  if (const auto digits = MatchShortInteger(valStr)) {
    const auto magnitude = static_cast<double>(digits->Magnitude);
    value = digits->Negative ? -magnitude : magnitude;
  } else {
    value = ParseFloat(valStr).Value;
  }
  return scale >= 0 ? value / powerOfTen(scale) : value * powerOfTen(-scale);
}

}  // namespace gerber
