/*
 * Tests the lexer's helpers one at a time and then the token stream of whole texts. The data-code
 * scanner is compared with a regular expression, on fixed blocks and on random edits, so its
 * expected results need not be written out. The other tests are tables of input and expected
 * result; for the Lexer, tokens and describe first turn the stream into short strings, which keeps
 * the tables and the failure output readable.
 */
#include "gerber/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using gerber::Lexer;
using gerber::Token;
using gerber::TokenKind;

// The pattern the data-code scanner stands for, run by std::regex as the oracle.
const std::regex& codePattern() {
  // Group 1 is the letter, group 2 the run of digits, points and signs after it, which need not
  // form a number: X1.2.3 is a single code. Being static, the pattern is compiled once for the
  // 20000 edited texts.
  static const std::regex re(R"(([GMXYIJD])([\d\.\-+]+))");
  return re;
}

// NextDataCode moves pos forward itself and ends the loop by returning false. Each hit is stored
// as letter, bar, value, the same form regexCodes builds, so the two lists compare directly. In
// XX5 the first X has no value after it, which leaves the one entry X|5.
std::vector<std::string> scannedCodes(const std::string& text) {
  std::vector<std::string> found;
  size_t pos = 0;
  gerber::DataCode word;
  while (gerber::NextDataCode(text, pos, word)) {
    found.push_back(std::string(1, word.Letter) + "|" + std::string(word.Value));
  }
  return found;
}
std::vector<std::string> regexCodes(const std::string& text) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), codePattern()), end; it != end; ++it) {
    found.push_back((*it)[1].str() + "|" + (*it)[2].str());
  }
  return found;
}

void expectScannerMatchesPattern(const std::string& text) {
  SCOPED_TRACE("text: \"" + text + "\"");
  EXPECT_EQ(scannedCodes(text), regexCodes(text));
}

TEST(DataCodeScanner, AgreesWithThePatternOnATableOfBlocks) {
  // The scanner knows nothing of comments: "G04 X5 comment" holds the two codes G04 and X5.
  // Lower-case letters start no code, so x1y2d3 holds none.
  const std::string blocks[] = {
      "X100Y200D03",
      "G01X900D01",
      "X900Y700",
      "D01",
      "D10",
      "X+100",
      "X100-200",
      "X-5.5Y-.3",
      "XX5",
      "DX5",
      "D1.7",
      "X",
      "X.",
      "X-",
      "Y--",
      "ABCX1Y2Z3D4",
      "X1X2X3",
      "x1y2d3",
      "G03X100Y200I50J-50D01",
      "G04 X5 comment",
      "X1 Y2",
      "D-12",
      "D+12",
      "X1.2.3",
      "M02",
      "GG01",
      "I+-5J",
  };
  for (const std::string& block : blocks) {
    expectScannerMatchesPattern(block);
  }
}

// Random edits of matching texts, so that near misses of every group come up:
// each text gets one to three characters inserted, deleted or replaced.
TEST(DataCodeScanner, AgreesWithThePatternOnEditedTexts) {
  const std::string seeds[] = {"X100Y-2.5D03", "G01X9D01X-.5", "G03X+1Y2I-5J.5D01", "M02"};
  const std::string alphabet = "GMXYIJDC0123.,-+*a ";
  // The fixed seed repeats the same sequence of texts with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(12345);
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around to the largest size_t.
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (const std::string& seed : seeds) {
    // HasFailure covers the whole test, so the first mismatch also ends the loops of the remaining
    // seeds.
    for (int i = 0; i < 5000 && !HasFailure(); ++i) {
      std::string text = seed;
      for (size_t edits = 1 + below(3); edits > 0; --edits) {
        const char c = alphabet[below(alphabet.size())];
        // The + 1 lets an insertion land after the last character. Deleting or replacing has
        // nothing to act on there, hence the range checks below.
        const size_t at = below(text.size() + 1);
        switch (below(3)) {
          case 0:
            text.insert(at, 1, c);
            break;
          case 1:
            if (at < text.size()) {
              text.erase(at, 1);
            }
            break;
          default:
            if (at < text.size()) {
              text[at] = c;
            }
            break;
        }
      }
      expectScannerMatchesPattern(text);
    }
  }
}

TEST(TrimSpace, RemovesAsciiAndUnicodeSpaceAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Bytes that are not valid UTF-8 are no white space, and they shield the blanks behind them: in
  // the row starting with 0x80 the spaces around X1 stay. The last row passes its length so that
  // the zero bytes are part of the text; they are not trimmed either.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  X1D03 \r", "X1D03"},
      {"a b", "a b"},
      {"\xC2\xA0X1\xC2\xA0", "X1"},                      // no-break space
      {"\xC2\x85X1\xE2\x80\xA8", "X1"},                  // next line, line separator
      {"\xE3\x80\x80\xE1\x9A\x80X1\xE2\x81\x9F", "X1"},  // ideographic, ogham, math spaces
      {"\xE2\x80\x80\xE2\x80\x8AX1\xE2\x80\xAF\xE2\x80\xA9", "X1"},
      {"\xE2\x80\x8BX1", "\xE2\x80\x8BX1"},  // zero-width space is not white space
      {"\xC2X1\xA0", "\xC2X1\xA0"},          // invalid UTF-8 stays
      {"\x80 X1 \xE2\x80", "\x80 X1 \xE2\x80"},
      {std::string("\0X1\0", 4), std::string("\0X1\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::TrimSpace(c.in), c.want) << "input: " << c.in;
  }
}

TEST(DecimalEnd, EndsAfterTheDigitsPointAndExponent) {
  constexpr size_t kNone = std::string_view::npos;
  struct Case {
    std::string text;
    size_t pos;
    size_t want;
  };
  // The result is an index into the whole text, not a length: in X1.5Y, starting at 1, the number
  // ends at 4. An exponent without digits spoils the whole number, so 1ex gives kNone and not 1.
  const Case cases[] = {
      {"1", 0, 1},       {"007", 0, 3},     {"1.", 0, 2},
      {".5", 0, 2},      {"12.25", 0, 5},   {"1.5.3", 0, 3},  // a second point ends it
      {"1e3", 0, 3},     {"1E-3", 0, 4},    {".5e+12x", 0, 6},
      {"2.e7", 0, 4},    {"1ex", 0, kNone},  // an exponent needs digits
      {"1e+", 0, kNone}, {"1.5e3e4", 0, 5}, {"1 ", 0, 1},
      {"X1.5Y", 1, 4},   {"", 0, kNone},    {".", 0, kNone},
      {".e3", 0, kNone}, {"e3", 0, kNone},  {"-1", 0, kNone},  // no sign of its own
      {"+1", 0, kNone},  {"12", 2, kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::DecimalEnd(c.text, c.pos), c.want) << '"' << c.text << "\" at " << c.pos;
  }
}

TEST(MatchShortInteger, TakesASignAndUpToFifteenDigits) {
  struct Case {
    std::string text;
    bool matches;
    bool negative;
    int64_t magnitude;
  };
  // Sign and magnitude are separate because an int64_t cannot hold a negative zero. The limit is
  // on digits, not on value: 1000000000000000 would fit an int64_t but has 16 digits and is
  // refused.
  const Case cases[] = {
      {"0", true, false, 0},
      {"42", true, false, 42},
      {"-42", true, true, 42},
      {"-0", true, true, 0},  // the sign stays for a negative zero
      {"007", true, false, 7},
      {"999999999999999", true, false, 999999999999999},
      {"-999999999999999", true, true, 999999999999999},
      {"1000000000000000", false, false, 0},  // 16 digits
      {"", false, false, 0},
      {"-", false, false, 0},
      {"+1", false, false, 0},
      {"--1", false, false, 0},
      {"1.0", false, false, 0},
      {"1e3", false, false, 0},
      {" 1", false, false, 0},
      {"1-", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.text + '"');
    const auto got = gerber::MatchShortInteger(c.text);
    EXPECT_EQ(got.has_value(), c.matches);
    // For rows that do not match, the sign and magnitude columns are fillers and are not compared.
    if (got) {
      EXPECT_EQ(got->Magnitude, c.magnitude);
      EXPECT_EQ(got->Negative, c.negative);
    }
  }
}

// W, C and E mark data words, comments and extended words; % and %. mark the beginning and end of
// an extended command. With no default label, compilers can warn when a new kind has no case here.
std::string describe(const Token& token) {
  switch (token.Kind) {
    case TokenKind::Word:
      return "W(" + std::string(token.Text) + ")";
    case TokenKind::Comment:
      return "C(" + std::string(token.Text) + ")";
    case TokenKind::ExtendedBegin:
      return "%";
    case TokenKind::ExtendedWord:
      return "E(" + std::string(token.Text) + ")";
    case TokenKind::ExtendedEnd:
      return "%.";
  }
  return "?";
}

// One Token is reused for every call; describe copies its text into a string, so the list does not
// depend on the lexer afterwards.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  Lexer lexer(text);
  Token token;
  while (lexer.Next(token)) {
    out.push_back(describe(token));
  }
  return out;
}

TEST(Lexer, CutsTextIntoDataWordsAndExtendedCommands) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> want;
  };
  // A data word joins over line ends, while a comment without an asterisk stops at its line. A
  // comment is told by the number after G, leading zeros allowed: G4 and G004 start one, G40 does
  // not, and a number too long for 64 bits must not pass for 4. An extended command cut off by the
  // end of the text still gets its closing token, so begin and end stay paired.
  const Case cases[] = {
      {"empty", "", {}},
      {"only separators and blanks", "**\n \r\n*  *", {}},
      {"data words end at asterisks", "G01*X1Y2D01*", {"W(G01)", "W(X1Y2D01)"}},
      {"a word runs on over line ends", "X1\r\nY2*\nM02\n", {"W(X1Y2)", "W(M02)"}},
      {"blank lines between words", "X1*\n\r\n  \nX2*\n", {"W(X1)", "W(X2)"}},
      {"a word broken before a percent sign", "X1\nD03%MOMM*%", {"W(X1D03)", "%", "E(MOMM)", "%."}},
      {"words are trimmed", " \tX1 * X2\r\n", {"W(X1)", "W(X2)"}},
      {"extended command", "%FSLAX23Y23*%", {"%", "E(FSLAX23Y23)", "%."}},
      {"extended word without asterisk", "%MOMM%", {"%", "E(MOMM)", "%."}},
      {"several words in one command",
       "%FSLAX23Y23*MOIN*%",
       {"%", "E(FSLAX23Y23)", "E(MOIN)", "%."}},
      {"line breaks inside are dropped",
       "%AMX*\r\n1,1,\n0.5,0,0*\n%",
       {"%", "E(AMX)", "E(1,1,0.5,0,0)", "%."}},
      {"blanks inside are kept", "%AD D10C, 1 *%", {"%", "E(AD D10C, 1 )", "%."}},
      {"extended command in the middle of a line",
       "G74*%FSLAN2X34Y34*%X1D03*",
       {"W(G74)", "%", "E(FSLAN2X34Y34)", "%.", "W(X1D03)"}},
      {"percent ends a data word", "X1D03%MOMM*%", {"W(X1D03)", "%", "E(MOMM)", "%."}},
      {"unterminated extended command", "%MOMM*X1", {"%", "E(MOMM)", "E(X1)", "%."}},
      {"empty extended command", "%%", {"%", "%."}},
      {"comment", "G04 hello X5*X1D03*", {"C(G04 hello X5)", "W(X1D03)"}},
      {"comment holding a percent sign", "G04 100% done*X1D03*", {"C(G04 100% done)", "W(X1D03)"}},
      {"comment without asterisk ends at its line", "G04 50%\nX1D03*", {"C(G04 50%)", "W(X1D03)"}},
      {"other G codes are words",
       "G4 a*G004 b*G40 c*G*G0*G0000000000000000000000004d*G99999999999999999999994 e*",
       {"C(G4 a)", "C(G004 b)", "W(G40 c)", "W(G)", "W(G0)", "C(G0000000000000000000000004d)",
        "W(G99999999999999999999994 e)"}},
      {"comment only at the start of a word",
       "G01G04 x%MOIN*%",
       {"W(G01G04 x)", "%", "E(MOIN)", "%."}},
      {"the whole file on one line",
       "%FSLAX23Y23*%%MOMM*%D10*X1Y2D03*M02*",
       {"%", "E(FSLAX23Y23)", "%.", "%", "E(MOMM)", "%.", "W(D10)", "W(X1Y2D03)", "W(M02)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.text), c.want) << c.name;
  }
}

TEST(Lexer, PassesArbitraryBytesThrough) {
  // The length is given because the text holds zero bytes; without it the string would stop after
  // X1. Zero bytes and invalid UTF-8 must come out in the tokens unchanged, and the 0xFF 0xFE pair
  // forms a data word ended by the percent sign.
  const std::string text("X1\0D03*\xFF\xFE%\x80\0*%", 14);
  EXPECT_EQ(tokens(text),
            (std::vector<std::string>{"W(" + std::string("X1\0D03", 6) + ")", "W(\xFF\xFE)", "%",
                                      "E(" + std::string("\x80\0", 2) + ")", "%."}));
}

}  // namespace
