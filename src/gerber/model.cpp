/*
 * Maps a unit to its code and millimetre factor; anything but Inch counts as millimetres.
 */
#include "gerber/model.h"

namespace gerber {

std::string_view UnitName(Unit unit) {
  return unit == Unit::Inch ? "IN" : "MM";
}

double UnitMillimetres(const GerberState& state) {
  return state.Units == Unit::Inch ? 25.4 : 1.0;
}

}  // namespace gerber
