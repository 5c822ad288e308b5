// Tables of text-to-float conversions for the number tests: a case and its check.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gerber/numbers.h"

namespace testing_support {

inline const char* StatusName(gerber::ConversionStatus s) {
  switch (s) {
    case gerber::ConversionStatus::Ok:
      return "Ok";
    case gerber::ConversionStatus::Invalid:
      return "Invalid";
    case gerber::ConversionStatus::OutOfRange:
      return "OutOfRange";
  }
  return "?";
}

struct FloatCase {
  std::string Text;
  double Value;
  gerber::ConversionStatus Status;
};

// Whether `got` is what the case wants, bit for bit, so that -0 and 0 differ;
// any NaN matches NaN.
inline void ExpectFloat(const FloatCase& c, const gerber::FloatConversion& got) {
  EXPECT_EQ(got.Status, c.Status) << '"' << c.Text << "\" gave " << StatusName(got.Status);
  if (std::isnan(c.Value)) {
    EXPECT_TRUE(std::isnan(got.Value)) << '"' << c.Text << "\" gave " << got.Value;
    return;
  }
  EXPECT_EQ(got.Value, c.Value) << '"' << c.Text << '"';
  EXPECT_EQ(std::signbit(got.Value), std::signbit(c.Value)) << '"' << c.Text << "\" sign";
}

}  // namespace testing_support
