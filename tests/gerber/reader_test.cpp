#include "gerber/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gerber/numbers.h"
#include "support/process.h"

namespace gerber {

// Readable failure messages for command lists.
void PrintTo(const GerberCommand& c, std::ostream* os) {
  *os << CommandTypeName(c.Type);
  if (c.X) {
    *os << " X=" << *c.X;
  }
  if (c.Y) {
    *os << " Y=" << *c.Y;
  }
  if (c.D) {
    *os << " D=" << *c.D;
  }
}

}  // namespace gerber

namespace {

using gerber::Aperture;
using gerber::CommandType;
using gerber::CoordinateFormat;
using gerber::GerberCommand;
using gerber::GerberFile;
using gerber::Macro;
using gerber::MacroPrimitive;
using gerber::ParseGerberText;
using Commands = std::vector<GerberCommand>;

constexpr std::nullopt_t kNone = std::nullopt;
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
const double kInf = std::numeric_limits<double>::infinity();

GerberCommand moveTo(std::optional<double> x, std::optional<double> y,
                     std::optional<int64_t> d = kNone) {
  return {CommandType::Move, x, y, d};
}
GerberCommand drawTo(std::optional<double> x, std::optional<double> y, int64_t d = 1) {
  return {CommandType::Draw, x, y, d};
}
GerberCommand flashAt(std::optional<double> x, std::optional<double> y, int64_t d = 3) {
  return {CommandType::Flash, x, y, d};
}
GerberCommand selection(int64_t d) {
  return {CommandType::Aperture, kNone, kNone, d};
}

const char* const kWorkedExample[] = {
    "G04 Example paste layer*",
    "%FSLAX23Y23*%",
    "%MOMM*%",
    "%ADD10C,0.5*%",
    "%ADD11R,1.2X0.8*%",
    "%AMDOT*",
    "1,1,0.3,0,0*",
    "%",
    "%ADD12DOT*%",
    "D10*",
    "X500Y250D03*",
    "D11*",
    "X100Y100D02*",
    "G01X900D01*",
    "X900Y700*",
    "D01*",
    "M02*",
};

std::string joined(const char* const (&lines)[17], const std::string& separator) {
  std::string text;
  for (const char* line : lines) {
    text.append(line).append(separator);
  }
  return text;
}

GerberFile workedExampleResult() {
  GerberFile want = gerber::NewGerberFile();
  want.Commands = {
      selection(10),      flashAt(0.5, 0.25), selection(11),        moveTo(0.1, 0.1, 2),
      drawTo(0.9, kNone), moveTo(0.9, 0.7),   drawTo(kNone, kNone),
  };
  want.State.FormatX = CoordinateFormat{2, 3};
  want.State.FormatY = CoordinateFormat{2, 3};
  want.State.Units = "MM";
  want.State.Apertures[10] = Aperture{"C", {0.5}};
  want.State.Apertures[11] = Aperture{"R", {1.2, 0.8}};
  want.State.Apertures[12] = Aperture{"DOT", {}};
  want.State.Macros["DOT"] = Macro{"DOT", {MacroPrimitive{1, {1, 0.3, 0, 0}}}};
  return want;
}

TEST(ParseGerberText, ReadsTheWorkedExample) {
  const GerberFile got = ParseGerberText(joined(kWorkedExample, "\n"));
  const GerberFile want = workedExampleResult();
  EXPECT_EQ(got.Commands, want.Commands);
  EXPECT_EQ(got.State, want.State);
}

// Line breaks are no part of the format: the same file with CR LF, with no
// final line feed, or written as one single line reads the same.
TEST(ParseGerberText, ReadsTheWorkedExampleWhateverItsLineBreaks) {
  const GerberFile want = workedExampleResult();
  for (const std::string& separator : {std::string("\r\n"), std::string("")}) {
    SCOPED_TRACE("separator size " + std::to_string(separator.size()));
    const GerberFile got = ParseGerberText(joined(kWorkedExample, separator));
    EXPECT_EQ(got.Commands, want.Commands);
    EXPECT_EQ(got.State, want.State);
  }
  std::string noFinalBreak = joined(kWorkedExample, "\n");
  noFinalBreak.pop_back();
  EXPECT_EQ(ParseGerberText(noFinalBreak), want);
}

TEST(ParseGerberText, EmptyOrBlankTextGivesANewFile) {
  EXPECT_EQ(ParseGerberText(""), gerber::NewGerberFile());
  EXPECT_EQ(ParseGerberText(" \r\n\t\n*\n**"), gerber::NewGerberFile());
  EXPECT_EQ(gerber::NewGerberFile().State.Units, "MM");
}

struct CommandCase {
  std::string name;
  std::string text;
  Commands want;
};

void expectCommands(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    EXPECT_EQ(ParseGerberText(c.text).Commands, c.want) << c.name << ": " << c.text;
  }
}

TEST(ParseGerberText, DataBlocks) {
  expectCommands({
      {"D code below 10 is no selection", "D05*", {moveTo(kNone, kNone, 5)}},
      {"D01 alone draws", "D01*", {drawTo(kNone, kNone)}},
      {"D02 alone moves", "D02*", {moveTo(kNone, kNone, 2)}},
      {"D03 alone flashes", "D03*", {flashAt(kNone, kNone)}},
      {"selection", "D10*", {selection(10)}},
      {"selection with leading zero", "D010*", {selection(10)}},
      {"selection with plus sign", "D+12*", {selection(12)}},
      {"minus sign is no selection", "D-12*", {moveTo(kNone, kNone, -12)}},
      {"selection needs the whole block", "D10X5*", {moveTo(5, kNone, 10)}},
      {"old selection form", "G54D10*", {selection(10)}},
      {"old selection form, leading zero", "G054D11*", {selection(11)}},
      {"old form with a low code", "G54D05*", {moveTo(kNone, kNone, 5)}},
      {"other G code before a D code", "G55D10*", {moveTo(kNone, kNone, 10)}},
      {"coordinates without D word", "X1Y2*", {moveTo(1, 2)}},
      {"nothing carries over", "D01*X1Y2*", {drawTo(kNone, kNone), moveTo(1, 2)}},
      {"fractional D draws", "X1D1.7*", {drawTo(1, kNone, 1)}},
      {"fraction below one", "D0.9*", {moveTo(kNone, kNone, 0)}},
      {"two blocks on a line", "X1D03*X2D03*", {flashAt(1, kNone), flashAt(2, kNone)}},
      {"plus sign is no value", "X+100Y5*", {moveTo(kNone, 5)}},
      {"plus sign alone", "X+100*", {}},
      {"minus inside the value", "X100-200D03*", {flashAt(0, kNone)}},
      {"later word of a letter wins", "X1X2Y3Y4D03*", {flashAt(2, 4)}},
      {"other D code after D01", "X1D01D07*", {drawTo(1, kNone, 7)}},
      {"later operation wins", "X1D03D02*", {moveTo(1, kNone, 2)}},
      {"D beyond 64 bits", "D99999999999999999999*", {moveTo(kNone, kNone, kMaxInt)}},
      {"arc becomes a draw to its end", "G03X100Y200I50J-50D01*", {drawTo(100, 200)}},
      {"region reads as moves and draws",
       "G36*X0Y0D02*X100Y0D01*G37*",
       {moveTo(0, 0, 2), drawTo(100, 0)}},
      {"codes without words", "G01*G75*M02*G90*", {}},
      {"comment", "G04 X5 Y5 D03*", {}},
      {"comment, short and long codes", "G4 X5*G004 X5*", {}},
      {"G40 is no comment", "G40X5*", {moveTo(5, kNone)}},
      {"comment with a percent sign", "G04 50% X1*X2D03*", {flashAt(2, kNone)}},
      {"comment ends at its line", "G04 no asterisk X1\nX2D03*", {flashAt(2, kNone)}},
      {"attribute values are not scanned", "%TO.C,D4*%%TA.X1*%%LPD*%", {}},
      {"blanks around a block", "  X1D03  \r\n", {flashAt(1, kNone)}},
      {"unicode blanks around a block",
       "\xC2\xA0"
       "D10\xE3\x80\x80*",
       {selection(10)}},
      {"a line end ends a block", "X1\nY2D03", {moveTo(1, kNone), flashAt(kNone, 2)}},
      {"lower-case letters are no words", "x1y2d03*", {}},
      {"NUL inside a block", std::string("X1\0D03*", 7), {flashAt(1, kNone)}},
      {"data after a parameter on its line", "%MOMM*%X1D03*", {flashAt(1, kNone)}},
  });
}

TEST(ParseGerberText, CoordinateFormat) {
  expectCommands({
      {"no format: digits as they stand", "X150Y-7*", {moveTo(150, -7)}},
      {"two decimals", "%FSLAX22Y22*%X150Y-150*", {moveTo(1.5, -1.5)}},
      {"a point ignores the format", "%FSLAX22Y22*%X1.5Y.25*", {moveTo(1.5, 0.25)}},
      {"axes apart", "%FSLAX24Y35*%X12345Y12345*", {moveTo(1.2345, 0.12345)}},
      {"trailing zero omission ignored", "%FSTAX22Y22*%X150*", {moveTo(150, kNone)}},
      {"incremental ignored", "%FSLAX22Y22*%%FSLIX33Y33*%X150*", {moveTo(1.5, kNone)}},
      {"extra counts ignored", "%FSLAN2X34Y34*%X150*", {moveTo(150, kNone)}},
      {"format takes effect from where it stands",
       "X150*%FSLAX22Y22*%X150*",
       {moveTo(150, kNone), moveTo(1.5, kNone)}},
  });
  const GerberFile file = ParseGerberText("%FSLAX24Y35*%");
  EXPECT_EQ(file.State.FormatX, (CoordinateFormat{2, 4}));
  EXPECT_EQ(file.State.FormatY, (CoordinateFormat{3, 5}));
  EXPECT_EQ(ParseGerberText("%FSLAX23Y23*%%FSTAX45Y45*%").State.FormatX, (CoordinateFormat{2, 3}));
}

TEST(ParseGerberText, UnitIsTheLastStatement) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "MM"},
      {"%MOIN*%", "IN"},
      {"%MOMM*%", "MM"},
      {"%MOMM*%X1D03*%MOIN*%", "IN"},
      {"%MOIN*%%MOMM*%", "MM"},
      {"%MOXINX*%", "IN"},
      {"%MO*%", "MM"},
      {"%MOin*%", "MM"},
  };
  for (const auto& [text, units] : cases) {
    EXPECT_EQ(ParseGerberText(text).State.Units, units) << text;
  }
}

TEST(ParseGerberText, ApertureDefinitions) {
  struct Case {
    std::string text;
    int64_t code;
    std::optional<Aperture> want;
  };
  const Case cases[] = {
      {"%ADD10C,0.5*%", 10, Aperture{"C", {0.5}}},
      {"%ADD11R,1.2X0.8*%", 11, Aperture{"R", {1.2, 0.8}}},
      {"%ADD12DOT*%", 12, Aperture{"DOT", {}}},
      {"%ADD17O,.5X1.*%", 17, Aperture{"O", {0.5, 1}}},
      {"%ADD14C,0.1X*%", 14, Aperture{"C", {0.1, 0}}},
      {"%ADD010C,1*%", 10, Aperture{"C", {1}}},
      {"%ADD13C,-0.5*%", 13, kNone},
      {"%ADD15RoundRect,0.25X-0.75*%", 15, kNone},
      {"%ADD16C,1e3*%", 16, kNone},
      {"%ADD18C, 1*%", 18, kNone},
      {"%ADD10C,1*%%ADD10R,2X3*%", 10, Aperture{"R", {2, 3}}},
  };
  for (const Case& c : cases) {
    const auto& apertures = ParseGerberText(c.text).State.Apertures;
    const auto found = apertures.find(c.code);
    if (!c.want) {
      EXPECT_TRUE(apertures.empty()) << c.text;
      continue;
    }
    ASSERT_NE(found, apertures.end()) << c.text;
    EXPECT_EQ(found->second, *c.want) << c.text;
    EXPECT_EQ(apertures.size(), 1U) << c.text;
  }
}

TEST(ParseGerberText, ApertureMacros) {
  struct Case {
    std::string name;
    std::string text;
    Macro want;
  };
  const Case cases[] = {
      {"closed by a lone percent line",
       "%AMDOT*\n1,1,0.3,0,0*\n%\n",
       {"DOT", {{1, {1, 0.3, 0, 0}}}}},
      {"closed at the end of its last primitive",
       "%AMRR*\n1,1,$1+$1,$2,$3*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n",
       {"RR", {{1, {1, 0, 0, 0}}, {20, {1, 0, 0, 0, 0, 0, 0}}}}},
      {"on one line", "%AMOC8*5,1,8,0,0,1.08239X$1,22.5*%", {"OC8", {{5, {1, 8, 0, 0, 0, 22.5}}}}},
      {"spaces after commas", "%AMS*\n1, 0.5, 0, 0*\n%", {"S", {{1, {0, 0, 0}}}}},
      {"comments and definitions have code 0",
       "%AMC*\n0 comment, with comma*\n$4=$1x0.5*\n1,1,$4,0,0*%",
       {"C", {{0, {0}}, {0, {}}, {1, {1, 0, 0, 0}}}}},
      {"a primitive continued on the next lines",
       "%AMP*\n4,1,3,\n0,0,\n1,0,\r\n0,1,0,0,\n0*%",
       {"P", {{4, {1, 3, 0, 0, 1, 0, 0, 1, 0, 0, 0}}}}},
      {"indented primitives", "%AMI*\n  1,1,1,0,0*\n\t%", {"I", {{1, {1, 1, 0, 0}}}}},
      {"blank lines make no primitive", "%AMB*\n1,1,1,0,0*\n\n \n%", {"B", {{1, {1, 1, 0, 0}}}}},
      {"unclosed at the end of the file",
       "%AMU*\n1,1,1,0,0*\nX1D03*",
       {"U", {{1, {1, 1, 0, 0}}, {0, {}}}}},
      {"name keeps its blanks", "%AM A B *1,1*%", {" A B ", {{1, {1}}}}},
      {"later macro of the same name wins",
       "%AMM*1,1,1,0,0*%%AMM*21,1,2,1,0,0,0*%",
       {"M", {{21, {1, 2, 1, 0, 0, 0}}}}},
  };
  for (const Case& c : cases) {
    const GerberFile file = ParseGerberText(c.text);
    ASSERT_EQ(file.State.Macros.size(), 1U) << c.name;
    const auto found = file.State.Macros.find(c.want.Name);
    ASSERT_NE(found, file.State.Macros.end()) << c.name;
    EXPECT_EQ(found->second, c.want) << c.name;
    EXPECT_TRUE(file.Commands.empty()) << c.name;
  }
}

// KiCad closes every macro with "*%" on its last primitive line; what follows
// is read as usual.
TEST(ParseGerberText, ReadsOnAfterAMacroClosedOnItsLastLine) {
  const GerberFile file = ParseGerberText(
      "%AMRR*\n1,1,$1+$1,$2,$3*\n20,1,$1+$1,$8,$9,$2,$3,0*%\n"
      "%ADD10RR,0.5*%\n%ADD11C,1*%\nD10*\nX1Y1D03*\n%MOIN*%\n");
  EXPECT_EQ(file.Commands, (Commands{selection(10), flashAt(1, 1)}));
  EXPECT_EQ(file.State.Apertures.at(10), (Aperture{"RR", {0.5}}));
  EXPECT_EQ(file.State.Apertures.at(11), (Aperture{"C", {1}}));
  EXPECT_EQ(file.State.Units, "IN");
}

std::string fixture(const std::string& name) {
  return testing_support::SourcePath("tests/fixtures/reader/" + name);
}

TEST(ParseGerber, ReadsKiCadCustomPads) {
  const auto parsed = gerber::ParseGerber(fixture("custom_pads_test-F_Paste.gtp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
  const GerberFile& file = parsed.value();
  EXPECT_EQ(file.Commands,
            (Commands{selection(10), flashAt(133.3, -101.5), selection(11),
                      flashAt(139.948, -99.976), selection(12), flashAt(166.3, -72.5)}));
  EXPECT_EQ(file.State.FormatX, (CoordinateFormat{4, 6}));
  EXPECT_EQ(file.State.Units, "MM");
  // RoundRect's corner parameters are negative: that definition defines nothing.
  ASSERT_EQ(file.State.Apertures.size(), 2U);
  EXPECT_EQ(file.State.Apertures.count(10), 0U);
  EXPECT_EQ(file.State.Apertures.at(11), (Aperture{"C", {2.6}}));
  EXPECT_EQ(file.State.Apertures.at(12), (Aperture{"FreePoly0", {0}}));

  const Macro& roundRect = file.State.Macros.at("RoundRect");
  std::vector<int64_t> codes;
  for (const MacroPrimitive& p : roundRect.Primitives) {
    codes.push_back(p.Code);
  }
  EXPECT_EQ(codes, (std::vector<int64_t>{0, 0, 0, 0, 4, 0, 1, 1, 1, 1, 0, 20, 20, 20, 20}));

  // The outline primitive spans nine lines and is one primitive: exposure,
  // vertex count, 140 points and the rotation $1 (read as 0).
  const Macro& freePoly = file.State.Macros.at("FreePoly0");
  ASSERT_EQ(freePoly.Primitives.size(), 1U);
  const MacroPrimitive& outline = freePoly.Primitives[0];
  EXPECT_EQ(outline.Code, 4);
  ASSERT_EQ(outline.Modifiers.size(), 2U + 2 * 140 + 1);
  EXPECT_EQ(outline.Modifiers[1], 139);
  EXPECT_EQ(outline.Modifiers[2], -15.457445);
  EXPECT_EQ(outline.Modifiers[3], 9.535355);
  EXPECT_EQ(outline.Modifiers[280], -15.457445);  // the last point closes the outline
  EXPECT_EQ(outline.Modifiers[281], 9.535355);
  EXPECT_EQ(outline.Modifiers[282], 0);
}

// A dense real board: every "D03*" word is a flash and every Dnn line a
// selection, and nothing else makes a command.
TEST(ParseGerber, ReadsADenseKiCadBoard) {
  const std::string path = fixture("kit-dev-coldfire-xilinx_5213-F_Paste.gtp");
  const std::string text = testing_support::ReadFile(path);
  size_t flashes = 0;
  size_t selections = 0;
  for (size_t at = text.find("D03*"); at != std::string::npos; at = text.find("D03*", at + 1)) {
    ++flashes;
  }
  for (size_t at = text.find("\nD"); at != std::string::npos; at = text.find("\nD", at + 1)) {
    ++selections;
  }
  const auto parsed = gerber::ParseGerber(path);
  ASSERT_TRUE(parsed.ok());
  size_t gotFlashes = 0;
  size_t gotSelections = 0;
  for (const GerberCommand& c : parsed.value().Commands) {
    gotFlashes += c.Type == CommandType::Flash && c.X && c.Y ? 1 : 0;
    gotSelections += c.Type == CommandType::Aperture ? 1 : 0;
  }
  EXPECT_GT(flashes, 100U);
  EXPECT_EQ(gotFlashes, flashes);
  EXPECT_EQ(gotSelections, selections);
  EXPECT_EQ(parsed.value().Commands.size(), flashes + selections);
  EXPECT_EQ(parsed.value(), ParseGerberText(text));
}

TEST(ParseGerber, ReportsFilesItCannotRead) {
  const std::string dir = testing_support::MakeTempDir();
  const auto missing = gerber::ParseGerber(dir + "/board.gtp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message, "open " + dir + "/board.gtp: no such file or directory");

  const auto directory = gerber::ParseGerber(dir);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().Message, "read " + dir + ": is a directory");

  testing_support::WriteFile(dir + "/empty.gtp", "");
  const auto empty = gerber::ParseGerber(dir + "/empty.gtp");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), gerber::NewGerberFile());
  std::remove((dir + "/empty.gtp").c_str());
}

TEST(ParseCoordinate, ScalesDigitsAndTakesDecimalsAsTheyStand) {
  struct Case {
    std::string text;
    int64_t decimals;
    double want;
  };
  const Case cases[] = {
      {"150", 2, 1.5},
      {"1.5", 2, 1.5},
      {"-150", 2, -1.5},
      {"150", 0, 150},
      {".5", 3, 0.5},
      {"5.", 3, 5},
      {"007", 1, 0.7},
      {"123456789012345", 6, 123456789.012345},
      {"1234567890123456789", 0, 1234567890123456789.0},
      {"100-200", 0, 0},
      {"-", 3, 0},
      {"1.2.3", 0, 0},
      {"", 0, 0},
      {std::string(400, '9'), 6, kInf},
      {"-" + std::string(400, '9'), 6, -kInf},
  };
  const GerberFile file = gerber::NewGerberFile();
  for (const Case& c : cases) {
    EXPECT_EQ(file.parseCoordinate(c.text, {0, c.decimals}), c.want) << c.text;
  }
  EXPECT_TRUE(std::signbit(file.parseCoordinate("-0", {2, 3})));
}

// Digit words are the bulk of every file and are converted on a short path;
// it must give the general conversion's value divided by the power of ten.
TEST(ParseCoordinate, ShortDigitWordsMatchTheGeneralConversion) {
  std::mt19937 random(7);
  const GerberFile file = gerber::NewGerberFile();
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    const size_t digits = 1 + random() % 17;
    for (size_t d = 0; d < digits; ++d) {
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    const int64_t decimals = random() % 10;
    const double want = gerber::ParseFloat(text).Value / std::pow(10.0, decimals);
    ASSERT_EQ(file.parseCoordinate(text, {0, decimals}), want) << text << " / 10^" << decimals;
  }
}

TEST(ParseGerberText, ReadsAnyBytesWithoutFault) {
  std::mt19937 random(99);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  (void)ParseGerberText(bytes);
  // Mostly Gerber letters, so that many words and commands come up.
  const std::string alphabet = std::string("%*XYDGM0123456789.-,$\n\r ADFSLMOIN\xFF\xC2") + '\0';
  for (char& c : bytes) {
    c = alphabet[random() % alphabet.size()];
  }
  const GerberFile file = ParseGerberText(bytes);
  EXPECT_FALSE(file.Commands.empty());
}

TEST(ParseGerberText, ReadsHugeLinesAndNumbers) {
  std::string line;
  for (int i = 0; i < 2'500'000; ++i) {
    line += "X1Y1D03*";  // 20 MB, no line break
  }
  EXPECT_EQ(ParseGerberText(line).Commands.size(), 2'500'000U);

  std::string unbroken;
  for (int i = 0; i < 10'000'000; ++i) {
    unbroken += "X1";  // one 20 MB block
  }
  EXPECT_EQ(ParseGerberText(unbroken).Commands, (Commands{moveTo(1, kNone)}));

  const std::string longComment = "G04 " + std::string(200'000, 'c') + "*\nX1D03*\n";
  EXPECT_EQ(ParseGerberText(longComment).Commands, (Commands{flashAt(1, kNone)}));

  const std::string digits(10'000, '7');
  const std::string tiny = "0." + std::string(10'000, '0') + "1";
  EXPECT_EQ(ParseGerberText("G" + digits + "X1*G54D" + digits + "*").Commands,
            (Commands{moveTo(1, kNone), moveTo(kNone, kNone, kMaxInt)}));
  EXPECT_EQ(ParseGerberText("X" + digits + "Y" + tiny + "D" + digits + "*").Commands,
            (Commands{moveTo(kInf, 0, kMaxInt)}));
  const GerberFile definitions =
      ParseGerberText("%ADD" + digits + "C," + digits + "*%%AMM*" + digits + ",1," + digits + "*%");
  EXPECT_EQ(definitions.State.Apertures.at(kMaxInt), (Aperture{"C", {kInf}}));
  EXPECT_EQ(definitions.State.Macros.at("M"), (Macro{"M", {{kMaxInt, {1, kInf}}}}));
}

// Measures the reading speed on 50 MB of ordinary data blocks; run it on
// demand (tools/reader_speed.sh). It checks the result, not the time.
TEST(ParseGerberSpeed, DISABLED_FiftyMegabytesOfDataBlocks) {
  std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\n";
  size_t blocks = 0;
  std::mt19937 random(1);
  const char* const ops[] = {"D03*\n", "D03*\n", "D03*\n", "D02*\n", "D01*\n"};
  while (text.size() < 50'000'000) {
    text += "X" + std::to_string(100000 + random() % 900000) + "Y" +
            std::to_string(100000 + random() % 900000) + ops[random() % 5];
    ++blocks;
  }
  const std::string path = testing_support::MakeTempDir() + "/speed.gtp";
  testing_support::WriteFile(path, text);

  const auto start = std::chrono::steady_clock::now();
  const auto parsed = gerber::ParseGerber(path);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::remove(path.c_str());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().Commands.size(), blocks + 1);
  std::printf("read %.1f MB, %zu commands, in %.3f s (%.0f MB/s)\n", text.size() / 1e6,
              parsed.value().Commands.size(), seconds.count(), text.size() / 1e6 / seconds.count());
}

}  // namespace
