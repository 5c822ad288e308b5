#include "gerber/model.h"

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

}  // namespace gerber
