/*
 * Pins down the functions that turn single Gerber words into values: coordinates, codes, formats,
 * units, apertures, macros, load, repeat, block and image statements. Nearly every test is a table
 * of words with the exact result wanted, run through one loop that prints the failing word. Most
 * parsers answer an unusable word with an empty optional, whereas the number conversions fall back
 * to 0 and the unit to millimetres. The parsers are called on their own, without a reader, and a
 * parser that needs earlier state is handed it as an argument.
 */
#include "gerber/statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gerber/numbers.h"

namespace {

using gerber::ApertureDefinition;
using gerber::BlockStatement;
using gerber::CoordinateFormat;
using gerber::FormatStatement;
using gerber::Mirroring;
using gerber::StepRepeat;

// Short form for an expected empty optional; it also fills the last field of a FormatStatement
// whose word has neither A nor I.
constexpr std::nullopt_t kNone = std::nullopt;
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();
const double kInf = std::numeric_limits<double>::infinity();

TEST(CoordinateValue, ScalesDigitsAndTakesDecimalsAsTheyStand) {
  struct Case {
    std::string text;
    // Integer digits, decimal digits, then whether trailing zeros are omitted; the last is false
    // when left out.
    CoordinateFormat format;
    double want;
  };
  // Without a point the digits are divided by a power of ten: 150 with 2 decimals is 1.5. With
  // trailing zeros omitted, 00928 in a 2.4 format is first filled to 009280, then divided by 10000
  // to give 0.928. The sign does not count as a digit, so -1 becomes -100000 and then -10.
  // Malformed text gives 0, and too many digits give infinity.
  const Case cases[] = {
      {"150", {0, 2}, 1.5},
      {"1.5", {0, 2}, 1.5},
      {"-150", {0, 2}, -1.5},
      {"150", {0, 0}, 150},
      {".5", {0, 3}, 0.5},
      {"5.", {0, 3}, 5},
      {"007", {0, 1}, 0.7},
      {"123456789012345", {0, 6}, 123456789.012345},
      {"1234567890123456789", {0, 0}, 1234567890123456789.0},
      {"100-200", {0, 0}, 0},
      {"-", {0, 3}, 0},
      {"1.2.3", {0, 0}, 0},
      {"", {0, 0}, 0},
      {std::string(400, '9'), {0, 6}, kInf},
      {"-" + std::string(400, '9'), {0, 6}, -kInf},
      // Trailing zeros omitted: padded to Integer + Decimal digits.
      {"00928", {2, 4, true}, 0.928},
      {"-1", {2, 4, true}, -10},
      {"+1", {2, 4, true}, 10},
      {"009280", {2, 4, true}, 0.928},
      {"123456", {2, 2, true}, 1234.56},
      {"1.5", {2, 4, true}, 1.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::CoordinateValue(c.text, c.format), c.want) << c.text;
  }
  // Minus zero compares equal to zero, so the sign bit has to be asked for separately.
  EXPECT_TRUE(std::signbit(gerber::CoordinateValue("-0", {2, 3})));
}

// Digit words are the bulk of every file and are converted on a short path;
// it must give the general conversion's value divided by the power of ten.
TEST(CoordinateValue, ShortDigitWordsMatchTheGeneralConversion) {
  // The fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    // One to 17 digits: the longest go beyond 2^53, where a double no longer holds every integer,
    // so rounding is exercised too.
    const size_t digits = 1 + random() % 17;
    for (size_t d = 0; d < digits; ++d) {
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    const int64_t decimals = random() % 10;
    // One division by an exact power of ten, so the result is rounded once there. Multiplying by
    // 0.01 and the like could differ in the last bit, and the comparison below is exact.
    const double want = gerber::ParseFloat(text).Value / std::pow(10.0, decimals);
    ASSERT_EQ(gerber::CoordinateValue(text, {0, decimals}), want) << text << " / 10^" << decimals;
  }
}

// The text is read as a floating-point number first, which is why 1e3 gives 1000. The fraction is
// then dropped toward zero, so -2.9 gives -2, not -3, and 40 nines stop at the limit of int64_t
// instead of wrapping.
TEST(CodeValue, TruncatesAndSaturates) {
  const std::pair<std::string, int64_t> cases[] = {
      {"10", 10},
      {"010", 10},
      {"-3", -3},
      {"2.9", 2},
      {"-2.9", -2},
      {"1e3", 1000},
      {"", 0},
      {"abc", 0},
      {std::string(40, '9'), kMaxInt},
      {"-" + std::string(40, '9'), kMinInt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(gerber::CodeValue(text), want) << text;
  }
}

TEST(ParseFormat, Statements) {
  struct Case {
    std::string word;
    std::optional<FormatStatement> want;
  };
  // The expected value lists the X format, the Y format, then true for incremental and false for
  // absolute. T sets the omitted-trailing-zeros flag on both axes; L, D or no letter leaves it
  // off. The axis letters decide which part is which, so FSLAY24X23 gives X 2.3 and Y 2.4.
  const Case cases[] = {
      {"FSLAX24Y35", FormatStatement{{2, 4}, {3, 5}, false}},
      {"FSTAX45Y45", FormatStatement{{4, 5, true}, {4, 5, true}, false}},
      {"FSDAX24Y24", FormatStatement{{2, 4}, {2, 4}, false}},
      {"FSAX24Y24", FormatStatement{{2, 4}, {2, 4}, false}},
      {"FSLIX22Y22", FormatStatement{{2, 2}, {2, 2}, true}},
      {"FSLX22Y22", FormatStatement{{2, 2}, {2, 2}, kNone}},
      {"FSLAN2X34Y34", FormatStatement{{3, 4}, {3, 4}, false}},
      {"FSLAN2G1X34Y34", FormatStatement{{3, 4}, {3, 4}, false}},
      {"FSLAX23Y23D2M3", FormatStatement{{2, 3}, {2, 3}, false}},
      {"FSLAX23", FormatStatement{{2, 3}, {2, 3}, false}},  // Y as X
      {"FSLAY24X23", FormatStatement{{2, 3}, {2, 4}, false}},
      {"FSLAY23", kNone},  // no X part
      {"FS", kNone},
      {"FSLAX2Y23", kNone},  // one digit is no X part
      {"FSLAQX23Y23", kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::ParseFormat(c.word), c.want) << c.word;
  }
}

// The search is case-sensitive, and a word without IN reads as millimetres, even a bare MO.
TEST(ParseUnit, InchWhereverINStands) {
  const std::pair<std::string, gerber::Unit> cases[] = {
      {"MOIN", gerber::Unit::Inch},       {"MOMM", gerber::Unit::Millimetre},
      {"MOXINX", gerber::Unit::Inch},     {"MO", gerber::Unit::Millimetre},
      {"MOin", gerber::Unit::Millimetre},
  };
  for (const auto& [word, want] : cases) {
    EXPECT_EQ(gerber::ParseUnit(word), want) << word;
  }
}

TEST(ParseApertureDefinition, Statements) {
  struct Case {
    std::string word;
    std::optional<ApertureDefinition> want;
    std::string problem;  // when nothing is defined: the note, or "" when passed over silently
  };
  const auto def = [](int64_t code, std::string name, std::vector<double> parameters) {
    return ApertureDefinition{code, std::move(name), std::move(parameters)};
  };
  // These are fragments looked for inside the note. A few rows put the aperture number in front to
  // check the start of the message as well.
  const std::string malformed = "malformed parameter";
  const std::string negative = "negative size; not defined";
  // The sign is checked only for the templates C, R, O and P, matched as whole names, so CIRCLE
  // and C1 may take -1. An X at the very end adds no parameter, but an empty one between two X, as
  // in 1XX2, is malformed. A word without a number or a name defines nothing and leaves no note.
  const Case cases[] = {
      {"ADD10C,0.5", def(10, "C", {0.5}), ""},
      {"ADD11R,1.2X0.8", def(11, "R", {1.2, 0.8}), ""},
      {"ADD12DOT", def(12, "DOT", {}), ""},
      {"ADD17O,.5X1.", def(17, "O", {0.5, 1}), ""},
      {"ADD14C,0.1X", def(14, "C", {0.1}), ""},
      {"ADD14C,", def(14, "C", {}), ""},
      {"ADD14C", def(14, "C", {}), ""},
      {"ADD010C,1", def(10, "C", {1}), ""},
      {"ADD13C,-0.5", kNone, "aperture D13: " + negative},
      {"ADD13R,1X-0.5", kNone, negative},
      {"ADD13O,-.025X1", kNone, negative},
      {"ADD13C,1X-0.5", kNone, negative},
      {"ADD13P,-1X6", kNone, negative},
      {"ADD13P,1X6X30X-0.1", kNone, negative},
      {"ADD19P,1X6X-30", def(19, "P", {1, 6, -30}), ""},  // a polygon's rotation may be negative
      {"ADD17P,1X6X30X0.2", def(17, "P", {1, 6, 30, 0.2}), ""},
      {"ADD17C,10X5", def(17, "C", {10, 5}), ""},
      {"ADD17R,1X2X0.3X0.4", def(17, "R", {1, 2, 0.3, 0.4}), ""},
      {"ADD16ROUNDEDRECTD16", def(16, "ROUNDEDRECTD16", {}), ""},
      {"ADD16OC8,0.06", def(16, "OC8", {0.06}), ""},
      {"ADD16Ro,1", def(16, "Ro", {1}), ""},
      // Macro parameters may be negative.
      {"ADD15RoundRect,0.25X-0.75", def(15, "RoundRect", {0.25, -0.75}), ""},
      {"ADD15CIRCLE,-1", def(15, "CIRCLE", {-1}), ""},
      {"ADD15C1,-1", def(15, "C1", {-1}), ""},
      {"ADD16C,1e3", def(16, "C", {1000}), ""},
      {"ADD16R,+2E-1X1.5e+1", def(16, "R", {0.2, 15}), ""},
      {"ADD18C, 1", def(18, "C", {1}), ""},
      {"ADD18 C ,1 X 2 ", def(18, "C", {1, 2}), ""},
      {"ADD10,5", kNone, ""},
      {"ADDC,5", kNone, ""},
      {"ADD", kNone, ""},
      {"AD10C,1", kNone, ""},
      {"ADD20C,abc", kNone, "aperture D20: " + malformed + " \"abc\"; not defined"},
      {"ADD20C,1XX2", kNone, malformed + " \"\""},
      {"ADD20C,inf", kNone, malformed},
      {"ADD20C,0x10", kNone, malformed},
      {"ADD20C,1e", kNone, malformed},
  };
  for (const Case& c : cases) {
    const gerber::ParsedApertureDefinition got = gerber::ParseApertureDefinition(c.word);
    EXPECT_EQ(got.Definition, c.want) << c.word;
    // Searching for an empty string always succeeds, so silence needs its own exact check;
    // otherwise any note would pass.
    if (c.problem.empty()) {
      EXPECT_EQ(got.Problem, "") << c.word;
    } else {
      EXPECT_NE(got.Problem.find(c.problem), std::string::npos) << c.word << ": " << got.Problem;
    }
  }
}

TEST(IsStandardTemplate, OnlyTheFourLetters) {
  for (const std::string name : {"C", "R", "O", "P"}) {
    EXPECT_TRUE(gerber::IsStandardTemplate(name)) << name;
  }
  // Near misses: lower case, a doubled letter, a longer name starting with O, and no name at all.
  for (const std::string name : {"c", "CC", "OC8", "", "RoundRect"}) {
    EXPECT_FALSE(gerber::IsStandardTemplate(name)) << name;
  }
}

TEST(ParseMacroDefinition, NameAndBodyWords) {
  // The first word gives the name after its AM; the others become the body in order, with the
  // empty one kept in its place.
  const std::vector<std::string> words = {"AM A B ", "1,1,$1,0,0", "", "$2=3"};
  const gerber::Macro macro = gerber::ParseMacroDefinition(words);
  EXPECT_EQ(macro.Name, " A B ");  // blanks and all
  EXPECT_EQ(macro.Words, (std::vector<std::string>{"1,1,$1,0,0", "", "$2=3"}));
  EXPECT_EQ(gerber::ParseMacroDefinition(std::vector<std::string>{"AM"}).Name, "");
}

TEST(ParseLoadStatements, PolarityMirroringRotationScaling) {
  // True is dark and false is clear. The whole word has to match, so LPDC is refused rather than
  // read as LPD.
  const std::pair<std::string, std::optional<bool>> polarity[] = {
      {"LPD", true}, {"LPC", false}, {"LPX", kNone}, {"LP", kNone}, {"LPDC", kNone},
  };
  for (const auto& [word, want] : polarity) {
    EXPECT_EQ(gerber::ParseLoadPolarity(word), want) << word;
  }
  // Mirroring holds X first, then Y. Both axes are accepted only in the order XY.
  const std::pair<std::string, std::optional<Mirroring>> mirroring[] = {
      {"LMN", Mirroring{false, false}},
      {"LMX", Mirroring{true, false}},
      {"LMY", Mirroring{false, true}},
      {"LMXY", Mirroring{true, true}},
      {"LMYX", kNone},
      {"LMQ", kNone},
      {"LM", kNone},
  };
  for (const auto& [word, want] : mirroring) {
    EXPECT_EQ(gerber::ParseLoadMirroring(word), want) << word;
  }
  // Rotation and scaling share one table because both read their number alike: blanks around it
  // are allowed, text after it is not.
  const std::pair<std::string, std::optional<double>> values[] = {
      {"90", 90},   {"1e1", 10}, {"-45.5", -45.5}, {" 30 ", 30},
      {"x", kNone}, {"", kNone}, {"1,2", kNone},
  };
  for (const auto& [value, want] : values) {
    EXPECT_EQ(gerber::ParseLoadRotation("LR" + value), want) << value;
    EXPECT_EQ(gerber::ParseLoadScaling("LS" + value), want) << value;
  }
  EXPECT_TRUE(std::signbit(gerber::ParseLoadRotation("LR-0").value()));
}

TEST(ParseStepRepeat, Statements) {
  // The expected value holds the counts in X and Y, then the steps in X and Y. A missing count
  // reads as 1 and a missing step as 0, and the letters may come in any order. A count of 10,000
  // nines saturates instead of overflowing.
  const std::pair<std::string, std::optional<StepRepeat>> cases[] = {
      {"SRX3Y2I5.0J4.0", StepRepeat{3, 2, 5, 4}},
      {"SRJ4I5Y2X3", StepRepeat{3, 2, 5, 4}},
      {"SRX2Y3I4.000J3.000", StepRepeat{2, 3, 4, 3}},
      {"SRX1Y1I0J0", StepRepeat{1, 1, 0, 0}},
      {"SRX0Y2I0J1", StepRepeat{1, 2, 0, 1}},  // zero and negative counts read as 1
      {"SRX-3Y2", StepRepeat{1, 2, 0, 0}},
      {"SRX4", StepRepeat{4, 1, 0, 0}},  // missing parts
      {"SRX2Y1I5J-0.5", StepRepeat{2, 1, 5, -0.5}},
      {"SRX2X5", StepRepeat{5, 1, 0, 0}},  // the last of a letter wins
      {"SRX1000000000Y1000000000I0.1J0.1", StepRepeat{1'000'000'000, 1'000'000'000, 0.1, 0.1}},
      {"SRX" + std::string(10'000, '9') + "Y2", StepRepeat{kMaxInt, 2, 0, 0}},
      {"SR", kNone},  // closes
  };
  for (const auto& [word, want] : cases) {
    // One word is over 10,000 characters long, so the message shows only its start.
    EXPECT_EQ(gerber::ParseStepRepeat(word), want) << word.substr(0, 40);
  }
}

TEST(ParseBlock, OpenCloseMalformed) {
  using Kind = BlockStatement::Kind;
  // Only blanks may follow AB for a close; anything else must be D with a whole number, and ABD12X
  // fails for its tail. The number stays 0 unless a block is opened, and a negative one is passed
  // through.
  const std::pair<std::string, BlockStatement> cases[] = {
      {"ABD12", {Kind::Open, 12}},    {"AB D12 ", {Kind::Open, 12}},
      {"AB", {Kind::Close, 0}},       {"AB  ", {Kind::Close, 0}},
      {"ABD", {Kind::Malformed, 0}},  {"AB12", {Kind::Malformed, 0}},
      {"ABDx", {Kind::Malformed, 0}}, {"ABD12X", {Kind::Malformed, 0}},
      {"ABD-3", {Kind::Open, -3}},
  };
  for (const auto& [word, want] : cases) {
    EXPECT_EQ(gerber::ParseBlock(word), want) << word;
  }
}

TEST(ParseImagePolarity, NegativeOrPositive) {
  // True means negative here, so the flag runs opposite to that of ParseLoadPolarity, where true
  // is dark.
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"IPNEG", true}, {"IPPOS", false}, {"IPMAYBE", kNone}, {"IP", kNone}, {"IPneg", kNone},
  };
  for (const auto& [word, want] : cases) {
    EXPECT_EQ(gerber::ParseImagePolarity(word), want) << word;
  }
}

TEST(ParseImageParameter, EachWordSetsItsPart) {
  using gerber::ImageParameters;
  // The parser takes the parameters gathered so far and returns them with one part changed, so
  // each row is written as a change to this start.
  ImageParameters start;
  start.OffsetA = 7;  // a part other words keep
  const auto with = [&](auto set) {
    // Works on a copy, so no row sees the change made by another.
    ImageParameters ip = start;
    set(ip);
    return std::optional<ImageParameters>(ip);
  };
  // OF sets both offsets, and a missing one becomes 0: OFB0.5 turns the starting 7 of OffsetA into
  // 0, while IR0 leaves it at 7. Numbers must be finite, so inf and 1e400 are refused, as are a 45
  // degree rotation and an axis named twice. A refused word yields no parameters at all, not the
  // unchanged start.
  const std::pair<std::string, std::optional<ImageParameters>> cases[] = {
      {"OFA1B-2", with([](ImageParameters& ip) { ip.OffsetA = 1, ip.OffsetB = -2; })},
      {"OFB0.5", with([](ImageParameters& ip) { ip.OffsetA = 0, ip.OffsetB = 0.5; })},
      {"OF", with([](ImageParameters& ip) { ip.OffsetA = 0; })},
      {"OF A1 B2", with([](ImageParameters& ip) { ip.OffsetA = 1, ip.OffsetB = 2; })},
      {"SFA2B+0.5", with([](ImageParameters& ip) { ip.ScaleA = 2, ip.ScaleB = 0.5; })},
      {"SFA1.000B1", with([](ImageParameters&) {})},
      {"MIA1B0", with([](ImageParameters& ip) { ip.MirrorA = true; })},
      {"MIB1", with([](ImageParameters& ip) { ip.MirrorB = true; })},
      {"IR270", with([](ImageParameters& ip) { ip.Rotation = 270; })},
      {"IR0", with([](ImageParameters&) {})},
      {"ASAYBX", with([](ImageParameters& ip) { ip.SwapAxes = true; })},
      {"ASAXBY", with([](ImageParameters&) {})},
      {"IR45", kNone},
      {"IR", kNone},
      {"OFA1BX", kNone},
      {"OFC1", kNone},
      {"SFAinf", kNone},
      {"OFA1e400", kNone},
      {"ASAXBX", kNone},
      {"XYA1", kNone},
  };
  for (const auto& [word, want] : cases) {
    EXPECT_EQ(gerber::ParseImageParameter(word, start), want) << word;
  }
}

}  // namespace
