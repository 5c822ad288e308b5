// Commands as the reader records them, without a D code, for tests that build
// files by hand.
#pragma once

#include <cstdint>
#include <optional>

#include "gerber/model.h"

namespace testing_support {

inline gerber::GerberCommand Flash(std::optional<double> x, std::optional<double> y) {
  return {gerber::CommandType::Flash, x, y, std::nullopt};
}
inline gerber::GerberCommand Draw(std::optional<double> x, std::optional<double> y) {
  return {gerber::CommandType::Draw, x, y, std::nullopt};
}
inline gerber::GerberCommand Move(double x, double y) {
  return {gerber::CommandType::Move, x, y, std::nullopt};
}
inline gerber::GerberCommand Select(int64_t d) {
  return {gerber::CommandType::Select, std::nullopt, std::nullopt, d};
}

}  // namespace testing_support
