#include "gerber/numbers.h"

namespace gerber {

// Placeholder until the conversions land.
IntConversion ParseInteger(std::string_view) { return {}; }
FloatConversion ParseFloat(std::string_view) { return {}; }

}  // namespace gerber
