#include "gerber/model.h"

#include <cmath>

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
  }
  return "MOVE";
}

GerberFile NewGerberFile() {
  return GerberFile{};
}

namespace {

// The value of an optional minus sign and at most 15 digits, which a double
// holds exactly, so the float conversion would give the same number. Files
// are made of such words; this keeps them off the general conversion.
std::optional<double> shortInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 15) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  const auto magnitude = static_cast<double>(value);
  return negative ? -magnitude : magnitude;
}

}  // namespace

double GerberFile::parseCoordinate(std::string_view valStr, CoordinateFormat fmtSpec) const {
  if (valStr.find('.') != std::string_view::npos) return ParseFloat(valStr).Value;
  const auto fast = shortInteger(valStr);
  const double value = fast ? *fast : ParseFloat(valStr).Value;
  const double divisor = std::pow(10.0, static_cast<double>(fmtSpec.Decimal));
  return value / divisor;
}

}  // namespace gerber
