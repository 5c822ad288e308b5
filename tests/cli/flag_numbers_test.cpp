/*
 * Checks the value and conversion status that ParseFlagFloat returns for option text. Decimals are
 * compared bit for bit with what gerber::ParseFloat makes of the same text without underscores, so
 * that test ties the two parsers together and states no values of its own. The other tests write
 * out the expected value and status in tables that run through one shared checker. There, text
 * that does not parse expects 0 with Invalid, and overflow expects an infinity with OutOfRange.
 */
#include "cli/flag_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gerber/numbers.h"
#include "support/float_cases.h"

namespace {

using cli::ParseFlagFloat;
using gerber::ConversionStatus;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinDenormal = std::numeric_limits<double>::denorm_min();

using testing_support::FloatCase;

void expectFloat(const FloatCase& c) {
  testing_support::ExpectFloat(c, ParseFlagFloat(c.Text));
}

// Compares representations rather than values: == would call -0 and 0 equal and a NaN unequal to
// itself.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Decimals read as the Gerber grammar reads them, once their underscores are
// gone: value bits and status, valid or not.
TEST(ParseFlagFloat, DecimalsReadAsGerberNumbers) {
  // Left is the option text, right the text for the Gerber parser; they differ only in the
  // underscore rows. 9007199254740993 is 2^53 + 1, which no double holds, so both parsers must
  // round it alike; 0.000001e315 is 1e309, too large in spite of its small mantissa.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "0"},
      {"-0", "-0"},
      {"+1.5", "+1.5"},
      {"-.5", "-.5"},
      {"5.e-1", "5.e-1"},
      {"1E3", "1E3"},
      {"9007199254740993", "9007199254740993"},
      {"1.7976931348623158e308", "1.7976931348623158e308"},
      {"1_000", "1000"},
      {"-1_0.2_5", "-10.25"},
      {"1e1_0", "1e10"},
      {"1e999", "1e999"},
      {"-1e9_99", "-1e999"},
      {"0.000001e315", "0.000001e315"},
      {"4.9e-324", "4.9e-324"},
      {"-1e-400", "-1e-400"},
      {"0e999999", "0e999999"},
      {"100000e-99999999999999999999", "100000e-99999999999999999999"},
      {"1" + std::string(400, '0'), "1" + std::string(400, '0')},
      {"", ""},
      {".", "."},
      {"1e", "1e"},
      {" 1", " 1"},
      {"1.2.3", "1.2.3"},
      {"+-1", "+-1"},
  };
  for (const auto& [flag, gerber] : cases) {
    const auto got = ParseFlagFloat(flag);
    const auto want = gerber::ParseFloat(gerber);
    EXPECT_EQ(got.Status, want.Status)
        << '"' << flag << "\" gave " << testing_support::StatusName(got.Status);
    // Checked after a failed status too, so the parsers must also agree on the value returned
    // beside Invalid or OutOfRange.
    EXPECT_TRUE(sameBits(got.Value, want.Value)) << '"' << flag << "\" gave " << got.Value;
  }
}

TEST(ParseFlagFloat, HexadecimalForms) {
  // Mantissa digits are base 16 and the exponent is a decimal power of two: 0x1.8p1 is 1.5 × 2 =
  // 3. Since e is a digit, 0x1e3 has no exponent and is Invalid. One digit on either side of the
  // point is enough, so 0x.8p1 passes and 0x.p1 does not.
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

TEST(ParseFlagFloat, Underscores) {
  // An underscore is accepted between two digits, or between the 0x prefix and a digit. Beside a
  // sign, a point, an exponent letter, another underscore or an end of the text, it makes the
  // whole number Invalid.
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

TEST(ParseFlagFloat, InfinityAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Letter case does not matter, but the word must be complete: infin and nana fail. Infinity may
  // carry a sign, NaN may not.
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

TEST(ParseFlagFloat, HexadecimalRangeLimits) {
  // The exponent is judged together with the mantissa: 0x0.00001 is 2^-20, so 0x0.00001p1045 is
  // 2^1025 and overflows. Ties go to the even neighbour: -0x1.fffffffffffff8p1023 lies halfway
  // between the largest finite magnitude and 2^1024 and rounds to infinity. 0x1.8p-1075 is three
  // quarters of the smallest denormal and rounds up to it.
  const FloatCase cases[] = {
      // Overflow: infinity of the sign, and a failure.
      {"0x1p1024", kInf, ConversionStatus::OutOfRange},
      {"-0x1.fffffffffffff8p1023", -kInf, ConversionStatus::OutOfRange},
      {"0x0.00001p1045", kInf, ConversionStatus::OutOfRange},
      {"0x1_0p1020", kInf, ConversionStatus::OutOfRange},
      {"0x1p99999999999999999999", kInf, ConversionStatus::OutOfRange},
      // Denormals are ordinary results.
      {"0x1.8p-1075", kMinDenormal, ConversionStatus::Ok},
      // Underflow to zero keeps the sign and succeeds.
      {"0x1p-1075", 0, ConversionStatus::Ok},  // halfway to the smallest denormal: even is 0
      {"-0x1p-2000", -0.0, ConversionStatus::Ok},
      {"0x0.0_0001p-1060", 0, ConversionStatus::Ok},
      // A zero mantissa is zero whatever the exponent.
      {"0x0p99999", 0, ConversionStatus::Ok},
  };
  for (const FloatCase& c : cases) {
    expectFloat(c);
  }
}

}  // namespace
