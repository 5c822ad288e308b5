/*
 * Pins the exact text that ParseInteger and ParseFloat accept, and the value and status they
 * return for it. Each table row holds a text, the value and the status, and is checked by a plain
 * loop; float rows go through expectFloat to a shared comparison. Both parsers must consume the
 * whole text and give 0 with Invalid when they cannot. A number that is too large still yields a
 * usable value, the nearest integer limit or a signed infinity, along with OutOfRange.
 */
#include "gerber/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "support/float_cases.h"

namespace {

using gerber::ConversionStatus;
using gerber::ParseFloat;
using gerber::ParseInteger;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double, about 4.94e-324; half of it is where rounding to zero begins.
constexpr double kMinDenormal = std::numeric_limits<double>::denorm_min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A row states value and status together, since a failed parse has a defined value as well.
struct IntCase {
  std::string Text;
  int64_t Value;
  ConversionStatus Status;
};

// The grammar is one optional sign and then decimal digits up to the end of the text. Leading
// zeros neither switch to octal nor count towards the range: "007" is 7, and
// "+0009223372036854775807" still fits.
TEST(ParseInteger, Table) {
  // The negative range reaches one further than the positive, so 9223372036854775808 fits only
  // with a minus sign. The row built with an explicit length contains a NUL character after the
  // digit, which a plain literal would lose.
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
    // The text is quoted in the message so that leading and trailing blanks can be seen.
    EXPECT_EQ(r.Status, c.Status) << '"' << c.Text << "\" gave "
                                  << testing_support::StatusName(r.Status);
  }
}

// Length alone decides nothing. Ten thousand nines must stop at the limit of their sign without
// wrapping round, while ten thousand zeros before a 5 leave the value at 5.
TEST(ParseInteger, LongDigitRunsSaturate) {
  const std::string digits(10000, '9');
  EXPECT_EQ(ParseInteger(digits).Value, kMax);
  EXPECT_EQ(ParseInteger("-" + digits).Value, kMin);
  EXPECT_EQ(ParseInteger(std::string(10000, '0') + "5").Value, 5);
}

using testing_support::FloatCase;

// Parses the row's own text and passes the result on together with the expectation, so the float
// tables are all judged by the same comparison.
void expectFloat(const FloatCase& c) {
  testing_support::ExpectFloat(c, ParseFloat(c.Text));
}

TEST(ParseFloat, DecimalForms) {
  // Digits may be missing on one side of the point but not on both. Above 2^53 neighbouring
  // doubles are 2 apart, so 9007199254740995 lies midway between ...994 and ...996 and goes to
  // ...996, whose significand is even; truncation would give ...994.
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

// The two ends of the range are treated differently: overflow is reported as OutOfRange, whereas
// underflow to a denormal or to zero is Ok.
TEST(ParseFloat, RangeLimits) {
  // The size of the whole number counts, not that of its parts: 0.000001e315 is 1e309 and
  // overflows. Exponents too long for a 64-bit integer must still act as very large or very small.
  // Near zero the limit is about 2.47e-324, so 3e-324 rounds up to the smallest denormal and
  // 2e-324 down to 0.
  const FloatCase cases[] = {
      // Overflow: infinity of the sign, and a failure.
      {"1e999", kInf, ConversionStatus::OutOfRange},
      {"-1e999", -kInf, ConversionStatus::OutOfRange},
      {"1.7976931348623159e308", kInf, ConversionStatus::OutOfRange},
      {"1" + std::string(400, '0'), kInf, ConversionStatus::OutOfRange},
      {"0.000001e315", kInf, ConversionStatus::OutOfRange},
      {"1e99999999999999999999999", kInf, ConversionStatus::OutOfRange},
      // Denormals are ordinary results.
      {"4.9e-324", kMinDenormal, ConversionStatus::Ok},
      {"-4.9e-324", -kMinDenormal, ConversionStatus::Ok},
      {"3e-324", kMinDenormal, ConversionStatus::Ok},
      {"2.2250738585072009e-308", 0x0.fffffffffffffp-1022, ConversionStatus::Ok},
      {"1e-310", 1e-310, ConversionStatus::Ok},
      // Underflow to zero keeps the sign and succeeds.
      {"1e-400", 0, ConversionStatus::Ok},
      {"-1e-400", -0.0, ConversionStatus::Ok},
      {"2e-324", 0, ConversionStatus::Ok},
      {"0." + std::string(400, '0') + "1", 0, ConversionStatus::Ok},
      {"100000e-99999999999999999999", 0, ConversionStatus::Ok},
      // A zero mantissa is zero whatever the exponent.
      {"0e999999", 0, ConversionStatus::Ok},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

// A valid beginning is not enough: "1e", "1.2.3" and "1x" all start with a number but give 0, not
// 1. Blanks are not skipped at either end, and the comma is no decimal point.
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

// The command line's own syntax (hexadecimal, underscores, Inf and NaN) is no
// Gerber number.
TEST(ParseFloat, CommandLineSyntaxIsNoGerberNumber) {
  // Syntax is judged before range, so 0x1p1024 is Invalid although its hexadecimal value would
  // overflow. Likewise 0x1p-2 must give 0 and not 0.25.
  const FloatCase cases[] = {
      {"0x1p-2", 0, ConversionStatus::Invalid}, {"-0x1p0", 0, ConversionStatus::Invalid},
      {"0X1P4", 0, ConversionStatus::Invalid},  {"0x1p1024", 0, ConversionStatus::Invalid},
      {"1_000", 0, ConversionStatus::Invalid},  {"1e1_0", 0, ConversionStatus::Invalid},
      {"inf", 0, ConversionStatus::Invalid},    {"-Infinity", 0, ConversionStatus::Invalid},
      {"nan", 0, ConversionStatus::Invalid},    {"NaN", 0, ConversionStatus::Invalid},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

// Ten thousand threes after the point differ from one third by less than 1e-10000, far too little
// to change the rounding, so the result must equal 1.0 / 3.0 exactly.
TEST(ParseFloat, LongDigitRuns) {
  // Many digits still round correctly and take no special path.
  EXPECT_EQ(ParseFloat("0." + std::string(10000, '3')).Value, 1.0 / 3.0);
  // Leading zeros must not use up a limit on significant digits, or the 2.5 behind them would be
  // lost.
  EXPECT_EQ(ParseFloat(std::string(10000, '0') + "2.5").Value, 2.5);
  // Close to 1e10000, so it overflows through its digits alone, without an exponent.
  const auto huge = ParseFloat(std::string(10000, '9'));
  EXPECT_EQ(huge.Value, kInf);
  EXPECT_EQ(huge.Status, ConversionStatus::OutOfRange);
}

}  // namespace
