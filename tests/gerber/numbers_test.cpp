#include "gerber/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using gerber::ConversionStatus;
using gerber::ParseFloat;
using gerber::ParseInteger;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinDenormal = std::numeric_limits<double>::denorm_min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

const char* statusName(ConversionStatus s) {
  switch (s) {
    case ConversionStatus::Ok:
      return "Ok";
    case ConversionStatus::Invalid:
      return "Invalid";
    case ConversionStatus::OutOfRange:
      return "OutOfRange";
  }
  return "?";
}

struct IntCase {
  std::string Text;
  int64_t Value;
  ConversionStatus Status;
};

TEST(ParseInteger, Table) {
  const IntCase cases[] = {
      {"0", 0, ConversionStatus::Ok},
      {"42", 42, ConversionStatus::Ok},
      {"+42", 42, ConversionStatus::Ok},
      {"-42", -42, ConversionStatus::Ok},
      {"007", 7, ConversionStatus::Ok},
      {"-0", 0, ConversionStatus::Ok},
      {"9223372036854775807", kMax, ConversionStatus::Ok},
      {"-9223372036854775808", kMin, ConversionStatus::Ok},
      {"+0009223372036854775807", kMax, ConversionStatus::Ok},
      // Beyond the range: the nearest limit.
      {"9223372036854775808", kMax, ConversionStatus::OutOfRange},
      {"-9223372036854775809", kMin, ConversionStatus::OutOfRange},
      {"+99999999999999999999999999", kMax, ConversionStatus::OutOfRange},
      {"-99999999999999999999999999", kMin, ConversionStatus::OutOfRange},
      // Anything else fails with 0.
      {"", 0, ConversionStatus::Invalid},
      {"+", 0, ConversionStatus::Invalid},
      {"-", 0, ConversionStatus::Invalid},
      {"+-1", 0, ConversionStatus::Invalid},
      {"--1", 0, ConversionStatus::Invalid},
      {" 1", 0, ConversionStatus::Invalid},
      {"1 ", 0, ConversionStatus::Invalid},
      {"1.0", 0, ConversionStatus::Invalid},
      {"1e3", 0, ConversionStatus::Invalid},
      {"0x10", 0, ConversionStatus::Invalid},
      {"12a", 0, ConversionStatus::Invalid},
      {"1_000", 0, ConversionStatus::Invalid},
      {std::string("1\0", 2), 0, ConversionStatus::Invalid},
  };
  for (const IntCase& c : cases) {
    const auto r = ParseInteger(c.Text);
    EXPECT_EQ(r.Value, c.Value) << '"' << c.Text << '"';
    EXPECT_EQ(r.Status, c.Status) << '"' << c.Text << "\" gave " << statusName(r.Status);
  }
}

TEST(ParseInteger, LongDigitRunsSaturate) {
  const std::string digits(10000, '9');
  EXPECT_EQ(ParseInteger(digits).Value, kMax);
  EXPECT_EQ(ParseInteger("-" + digits).Value, kMin);
  EXPECT_EQ(ParseInteger(std::string(10000, '0') + "5").Value, 5);
}

struct FloatCase {
  std::string Text;
  double Value;
  ConversionStatus Status;
};

// Compares bit for bit, so that -0 and 0 differ; any NaN matches NaN.
void expectFloat(const FloatCase& c) {
  const auto r = ParseFloat(c.Text);
  EXPECT_EQ(r.Status, c.Status) << '"' << c.Text << "\" gave " << statusName(r.Status);
  if (std::isnan(c.Value)) {
    EXPECT_TRUE(std::isnan(r.Value)) << '"' << c.Text << "\" gave " << r.Value;
    return;
  }
  EXPECT_EQ(r.Value, c.Value) << '"' << c.Text << '"';
  EXPECT_EQ(std::signbit(r.Value), std::signbit(c.Value)) << '"' << c.Text << "\" sign";
}

TEST(ParseFloat, DecimalForms) {
  const FloatCase cases[] = {
      {"0", 0, ConversionStatus::Ok},
      {"-0", -0.0, ConversionStatus::Ok},
      {"1", 1, ConversionStatus::Ok},
      {"+1.5", 1.5, ConversionStatus::Ok},
      {"-2.25", -2.25, ConversionStatus::Ok},
      {".5", 0.5, ConversionStatus::Ok},
      {"5.", 5, ConversionStatus::Ok},
      {"-.5", -0.5, ConversionStatus::Ok},
      {"1e3", 1000, ConversionStatus::Ok},
      {"1E3", 1000, ConversionStatus::Ok},
      {"1e+3", 1000, ConversionStatus::Ok},
      {"25e-1", 2.5, ConversionStatus::Ok},
      {".5e1", 5, ConversionStatus::Ok},
      {"5.e-1", 0.5, ConversionStatus::Ok},
      {"0.1", 0.1, ConversionStatus::Ok},
      {"0.2", 0.2, ConversionStatus::Ok},
      {"1000", 1000, ConversionStatus::Ok},
      {"00012.50", 12.5, ConversionStatus::Ok},
      // Nearest double, ties to even: 2^53 + 1 lies halfway between two doubles.
      {"9007199254740993", 9007199254740992.0, ConversionStatus::Ok},
      {"9007199254740995", 9007199254740996.0, ConversionStatus::Ok},
      {"1.7976931348623157e308", std::numeric_limits<double>::max(), ConversionStatus::Ok},
      // Just below the halfway point to 2^1024 still rounds to the largest double.
      {"1.7976931348623158e308", std::numeric_limits<double>::max(), ConversionStatus::Ok},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, HexadecimalForms) {
  const FloatCase cases[] = {
      {"0x1p-2", 0.25, ConversionStatus::Ok},
      {"0x1.8p1", 3, ConversionStatus::Ok},
      {"0X1P4", 16, ConversionStatus::Ok},
      {"-0x1p0", -1, ConversionStatus::Ok},
      {"+0xAp0", 10, ConversionStatus::Ok},
      {"0xfFp0", 255, ConversionStatus::Ok},
      {"0x.8p1", 1, ConversionStatus::Ok},
      {"0x1.p1", 2, ConversionStatus::Ok},
      {"0x1p+3", 8, ConversionStatus::Ok},
      {"0x1ep0", 30, ConversionStatus::Ok},  // "e" is a digit here, not an exponent
      {"0x1.fffffffffffffp1023", std::numeric_limits<double>::max(), ConversionStatus::Ok},
      {"0x1p-1074", kMinDenormal, ConversionStatus::Ok},
      // The binary exponent is required.
      {"0x1", 0, ConversionStatus::Invalid},
      {"0x1.8", 0, ConversionStatus::Invalid},
      {"0x", 0, ConversionStatus::Invalid},
      {"0xp1", 0, ConversionStatus::Invalid},
      {"0x.p1", 0, ConversionStatus::Invalid},
      {"0x1p", 0, ConversionStatus::Invalid},
      {"0x1e3", 0, ConversionStatus::Invalid},
      {"0xgp0", 0, ConversionStatus::Invalid},
      {"0x1pA", 0, ConversionStatus::Invalid},
      {"1p3", 0, ConversionStatus::Invalid},
      {"0x0x1p0", 0, ConversionStatus::Invalid},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, Underscores) {
  const FloatCase cases[] = {
      {"1_000", 1000, ConversionStatus::Ok},     {"1_0.2_5", 10.25, ConversionStatus::Ok},
      {"1e1_0", 1e10, ConversionStatus::Ok},     {"0x_1p0", 1, ConversionStatus::Ok},
      {"0x1_0p0", 16, ConversionStatus::Ok},     {"-0x_f_fp0", -255, ConversionStatus::Ok},
      {"_1", 0, ConversionStatus::Invalid},      {"1__0", 0, ConversionStatus::Invalid},
      {"1_", 0, ConversionStatus::Invalid},      {"-_1", 0, ConversionStatus::Invalid},
      {"1_.5", 0, ConversionStatus::Invalid},    {"1._5", 0, ConversionStatus::Invalid},
      {"1_e5", 0, ConversionStatus::Invalid},    {"1e_5", 0, ConversionStatus::Invalid},
      {"1e+_5", 0, ConversionStatus::Invalid},   {"0_x1p0", 0, ConversionStatus::Invalid},
      {"0x__1p0", 0, ConversionStatus::Invalid}, {"0x_.8p0", 0, ConversionStatus::Invalid},
      {"0x_p0", 0, ConversionStatus::Invalid},   {"0x1_p0", 0, ConversionStatus::Invalid},
      {"0x1p_0", 0, ConversionStatus::Invalid},  {"_", 0, ConversionStatus::Invalid},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, InfinityAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FloatCase cases[] = {
      {"inf", kInf, ConversionStatus::Ok},       {"+inf", kInf, ConversionStatus::Ok},
      {"-Inf", -kInf, ConversionStatus::Ok},     {"INF", kInf, ConversionStatus::Ok},
      {"Infinity", kInf, ConversionStatus::Ok},  {"-infinity", -kInf, ConversionStatus::Ok},
      {"+iNfInItY", kInf, ConversionStatus::Ok}, {"nan", nan, ConversionStatus::Ok},
      {"NaN", nan, ConversionStatus::Ok},        {"NAN", nan, ConversionStatus::Ok},
      {"+nan", 0, ConversionStatus::Invalid},    {"-NaN", 0, ConversionStatus::Invalid},
      {"infin", 0, ConversionStatus::Invalid},   {"infinityy", 0, ConversionStatus::Invalid},
      {"in", 0, ConversionStatus::Invalid},      {"nana", 0, ConversionStatus::Invalid},
      {"inf ", 0, ConversionStatus::Invalid},    {"--inf", 0, ConversionStatus::Invalid},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, RangeLimits) {
  const FloatCase cases[] = {
      // Overflow: infinity of the sign, and a failure.
      {"1e999", kInf, ConversionStatus::OutOfRange},
      {"-1e999", -kInf, ConversionStatus::OutOfRange},
      {"1.7976931348623159e308", kInf, ConversionStatus::OutOfRange},
      {"1" + std::string(400, '0'), kInf, ConversionStatus::OutOfRange},
      {"0.000001e315", kInf, ConversionStatus::OutOfRange},
      {"1e99999999999999999999999", kInf, ConversionStatus::OutOfRange},
      {"0x1p1024", kInf, ConversionStatus::OutOfRange},
      {"-0x1.fffffffffffff8p1023", -kInf, ConversionStatus::OutOfRange},
      {"0x0.00001p1045", kInf, ConversionStatus::OutOfRange},
      // Denormals are ordinary results.
      {"4.9e-324", kMinDenormal, ConversionStatus::Ok},
      {"-4.9e-324", -kMinDenormal, ConversionStatus::Ok},
      {"3e-324", kMinDenormal, ConversionStatus::Ok},
      {"2.2250738585072009e-308", 0x0.fffffffffffffp-1022, ConversionStatus::Ok},
      {"1e-310", 1e-310, ConversionStatus::Ok},
      {"0x1.8p-1075", kMinDenormal, ConversionStatus::Ok},
      // Underflow to zero keeps the sign and succeeds.
      {"1e-400", 0, ConversionStatus::Ok},
      {"-1e-400", -0.0, ConversionStatus::Ok},
      {"2e-324", 0, ConversionStatus::Ok},
      {"0." + std::string(400, '0') + "1", 0, ConversionStatus::Ok},
      {"100000e-99999999999999999999", 0, ConversionStatus::Ok},
      {"0x1p-1075", 0, ConversionStatus::Ok},  // halfway to the smallest denormal: even is 0
      {"-0x1p-2000", -0.0, ConversionStatus::Ok},
      // A zero mantissa is zero whatever the exponent.
      {"0e999999", 0, ConversionStatus::Ok},
      {"0x0p99999", 0, ConversionStatus::Ok},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, MalformedTextFailsWithZero) {
  const FloatCase cases[] = {
      {"", 0, ConversionStatus::Invalid},
      {".", 0, ConversionStatus::Invalid},
      {"-.", 0, ConversionStatus::Invalid},
      {"+", 0, ConversionStatus::Invalid},
      {"-", 0, ConversionStatus::Invalid},
      {"1e", 0, ConversionStatus::Invalid},
      {"1e+", 0, ConversionStatus::Invalid},
      {"e5", 0, ConversionStatus::Invalid},
      {".e5", 0, ConversionStatus::Invalid},
      {" 1", 0, ConversionStatus::Invalid},
      {"1 ", 0, ConversionStatus::Invalid},
      {"\t1", 0, ConversionStatus::Invalid},
      {"1.2.3", 0, ConversionStatus::Invalid},
      {"--1", 0, ConversionStatus::Invalid},
      {"+-1", 0, ConversionStatus::Invalid},
      {"1,5", 0, ConversionStatus::Invalid},
      {"abc", 0, ConversionStatus::Invalid},
      {"1x", 0, ConversionStatus::Invalid},
      {"1e5.0", 0, ConversionStatus::Invalid},
      {"1d3", 0, ConversionStatus::Invalid},
      {std::string("1\0", 2), 0, ConversionStatus::Invalid},
      {"\xff", 0, ConversionStatus::Invalid},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

TEST(ParseFloat, LongDigitRuns) {
  // Many digits still round correctly and take no special path.
  EXPECT_EQ(ParseFloat("0." + std::string(10000, '3')).Value, 1.0 / 3.0);
  EXPECT_EQ(ParseFloat(std::string(10000, '0') + "2.5").Value, 2.5);
  const auto huge = ParseFloat(std::string(10000, '9'));
  EXPECT_EQ(huge.Value, kInf);
  EXPECT_EQ(huge.Status, ConversionStatus::OutOfRange);
}

}  // namespace
