/*
 * Pins how macro words turn into primitives: CompileMacro checks the words once and keeps notes on
 * those it rejects, then InstantiateMacro runs the result against a list of parameter values and
 * gives primitives and notes of its own. The expression tests go through Eval, which wraps one
 * expression in a one-parameter primitive, while the body tests pass whole word lists, where
 * definitions change variables for the words after them. Malformed text is caught at the first
 * stage. Values that turn out infinite or not a number, and missing parameters, show up only at
 * the second.
 */
#include "gerber/macro_expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using gerber::CompileMacro;
using gerber::InstantiateMacro;
using gerber::MacroPrimitive;

// The value of `expr` as the single parameter of a primitive, or nothing when
// the primitive was dropped.
std::optional<double> Eval(const std::string& expr, const std::vector<double>& params = {}) {
  // Code 1 with a single parameter: the other parameters are filled with zeros at instantiation,
  // so a short word is no reason for the primitive to be dropped.
  const std::vector<std::string> words{"1," + expr};
  const auto instance = InstantiateMacro(CompileMacro(words), params);
  // Malformed text removes the primitive at compile time and a non-finite value removes it at
  // instantiation; both arrive here as an empty list.
  if (instance.Primitives.size() != 1) {
    return std::nullopt;
  }
  return instance.Primitives[0].Modifiers.at(0);
}

// Compares codes and parameter counts exactly, but parameter values within 1e-12, since they can
// come from arithmetic. The ASSERT lines leave only this helper, so a calling test carries on
// after a mismatch.
void ExpectPrimitives(const std::vector<MacroPrimitive>& actual,
                      const std::vector<MacroPrimitive>& expected) {
  // Must stop here on a mismatch, because the loop indexes both lists by the size of the first.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("primitive " + std::to_string(i));
    EXPECT_EQ(actual[i].Code, expected[i].Code);
    ASSERT_EQ(actual[i].Modifiers.size(), expected[i].Modifiers.size());
    for (size_t j = 0; j < actual[i].Modifiers.size(); ++j) {
      EXPECT_NEAR(actual[i].Modifiers[j], expected[i].Modifiers[j], 1e-12) << "parameter " << j;
    }
  }
}

// Cuts at each '*' and keeps empty pieces, so n stars give n + 1 words: "a*b*" becomes "a", "b"
// and "". The result therefore has at least one word, even for an empty body.
std::vector<std::string> Split(const std::string& body) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    const size_t star = body.find('*', start);
    if (star == std::string::npos) {
      words.push_back(body.substr(start));
      return words;
    }
    words.push_back(body.substr(start, star - start));
    start = star + 1;
  }
}

struct ExprCase {
  std::string Expr;
  // The first element is $1, the second $2 and so on; variables past the end of the list read as
  // 0.
  std::vector<double> Params;
  double Expected;
};

// Fixes precedence, associativity, signs and variable lookup. For example "-(1+2)x2" negates 3 and
// then doubles it to -6, and "$2X-0.0591" accepts a sign straight after the operator, giving 2 x
// -0.0591 = -0.1182.
TEST(MacroExpression, Evaluates) {
  const std::vector<ExprCase> cases = {
      {"1.8+1X0+0.1", {}, 1.9},  // multiplication before addition
      {"$2X-0.0591", {0, 2}, -0.1182},
      {"0-$1", {3}, -3},
      {"$7", {1, 2}, 0},  // undefined
      {"$1x0.5", {2}, 1},
      {"1+2x3", {}, 7},
      {"(1+2)x3", {}, 9},
      {"8-2-2", {}, 4},  // left-associative
      {"8/2/2", {}, 2},
      {"2x3/4", {}, 1.5},
      {"7/2", {}, 3.5},  // real division
      {"-2x-3", {}, 6},
      {"--1", {}, 1},
      {"2--1", {}, 3},
      {"+1", {}, 1},
      {"-(1+2)x2", {}, -6},
      {"1.08239X$1", {0.06}, 1.08239 * 0.06},
      {".5+1.", {}, 1.5},
      {"1.5e-1", {}, 0.15},
      {"2E2", {}, 200},
      {" $4 x ( 1 + 2 ) ", {0, 0, 0, 2}, 6},  // blanks between tokens
      {"$10+$1", {1, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 6},
      {"$001", {4}, 4},
      {"$0", {4}, 0},
      {"$4294967295", {1}, 0},  // the largest variable number: undefined, no table that large
      {"1/0", {}, 0},           // division by zero gives 0
      {"$1/$2", {3}, 0},
      {"0/0", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expr);
    const auto value = Eval(c.Expr, c.Params);
    // Ends the test before the dereference below would read an empty optional.
    ASSERT_TRUE(value.has_value());
    // Allows a few units in the last place, as a sum such as 1.8 + 0.1 need not round to the same
    // double as the literal 1.9.
    EXPECT_DOUBLE_EQ(*value, c.Expected);
  }
}

// Each text is placed between commas in the middle of three words, so it is tested as one
// parameter among others. The case "1," thus becomes "21,1,,1", whose second parameter is empty. A
// literal such as 1e999 that is too large by itself counts as malformed too.
TEST(MacroExpression, MalformedDropsThePrimitive) {
  const std::vector<std::string> malformed = {
      "",     " ",      "1+",   "(1",    "1)",   "()",   "1..2",         "$",
      "$x",   "x1",     "1 2",  "$1$2",  "$1.5", "1e",   "1e+",          ".",
      "1(2)", "1,",     "1x/2", "1.2.3", "inf",  "nan",  "0xx10",        "1e999",
      "1_0",  "((1)))", "$ 1",  "#",     "1+*",  "(1+2", "$99999999999",
  };
  for (const auto& expr : malformed) {
    SCOPED_TRACE(expr);
    // The good words on both sides show that only the bad one is lost and that the order of the
    // rest is kept.
    const std::vector<std::string> words{"1,1,2,0,0", "21," + expr + ",1", "1,1,3,0,0"};
    const auto macro = CompileMacro(words);
    EXPECT_EQ(macro.PrimitiveCount(), 2U);
    ASSERT_EQ(macro.Notes().size(), 1U);
    // Notes count words from one, so the word at index 1 is "macro word 2".
    EXPECT_NE(macro.Notes()[0].find("macro word 2"), std::string::npos) << macro.Notes()[0];
    const auto instance = InstantiateMacro(macro, {});
    ExpectPrimitives(instance.Primitives, {{1, {1, 2, 0, 0, 0}}, {1, {1, 3, 0, 0, 0}}});
  }
}

// Overflow that arises from arithmetic is no compile error: 1e308x10 has two valid literals, so
// all four primitives compile without notes and are judged again at each instantiation.
TEST(MacroExpression, NonFiniteValueDropsThePrimitiveAtInstantiation) {
  const std::vector<std::string> words{"1,1,1e308x10,0,0", "1,1,$1x$1,0,0", "1,1,$1-$1,0,0",
                                       "1,1,2,0,0"};
  const auto macro = CompileMacro(words);
  EXPECT_TRUE(macro.Notes().empty());
  EXPECT_EQ(macro.PrimitiveCount(), 4U);

  // With $1 = 1e200 the first two words overflow (1e309 and 1e400) and are dropped with a note
  // each. $1-$1 is 0, which stays as a circle of diameter 0.
  const auto huge = InstantiateMacro(macro, std::vector<double>{1e200});
  ExpectPrimitives(huge.Primitives, {{1, {1, 0, 0, 0, 0}}, {1, {1, 2, 0, 0, 0}}});
  EXPECT_EQ(huge.Notes.size(), 2U);

  const auto infinite = InstantiateMacro(macro, std::vector<double>{INFINITY});  // inf - inf
  ExpectPrimitives(infinite.Primitives, {{1, {1, 2, 0, 0, 0}}});
  EXPECT_EQ(infinite.Notes.size(), 3U);
}

// A parser or evaluator that recursed once per level could exhaust the call stack at this depth,
// so each input nests a different construct: parentheses, signs, both together, and pending
// additions.
TEST(MacroExpression, DeepNestingUsesNoCallStack) {
  constexpr size_t kDepth = 100000;
  const std::string parens = std::string(kDepth, '(') + "2" + std::string(kDepth, ')');
  // Comparing the optional itself with a number also fails when it is empty, so a dropped
  // primitive cannot pass.
  EXPECT_EQ(Eval(parens), 2);
  EXPECT_EQ(Eval(std::string(kDepth, '-') + "3"), 3);  // even count
  EXPECT_EQ(Eval(std::string(kDepth + 1, '-') + "3"), -3);

  std::string negated;  // -(-(-(...1...)))
  // One negation per level, and an even number of levels, so the innermost 1 comes out positive.
  for (size_t i = 0; i < kDepth; ++i) {
    negated += "-(";
  }
  negated += "1" + std::string(kDepth, ')');
  EXPECT_EQ(Eval(negated), 1);

  std::string rightNested;  // 1+(1+(1+...)) keeps every partial sum on the value stack
  for (size_t i = 0; i < kDepth; ++i) {
    rightNested += "1+(";
  }
  // The additions can only be done once the innermost 1 is known: 100000 leading ones plus that
  // one give 100001.
  rightNested += "1" + std::string(kDepth, ')');
  EXPECT_EQ(Eval(rightNested), static_cast<double>(kDepth + 1));

  // One closing parenthesis short, so the error only becomes certain at the very end of the text.
  std::string unbalanced = std::string(kDepth, '(') + "2" + std::string(kDepth - 1, ')');
  EXPECT_FALSE(Eval(unbalanced).has_value());
}

TEST(MacroBody, WordsAndDefinitions) {
  struct Case {
    std::string Name;
    std::vector<std::string> Words;
    std::vector<double> Params;
    std::vector<MacroPrimitive> Expected;
  };
  // Words run in order against one set of variables. In the reassignment case $1 = 5 and $3 = 2,
  // so the circles read 5, then 5 - 2 = 3, then 3 - 2 = 1. A word whose code starts with 0 is a
  // comment, whatever follows it. The unknown code 99 keeps just the parameters it was given, with
  // no filling up.
  const std::vector<Case> cases = {
      {"ring from a definition",
       {"1,1,$1,0,0", "$4=$1x0.5", "1,0,$4,0,0"},
       {2},
       {{1, {1, 2, 0, 0, 0}}, {1, {0, 1, 0, 0, 0}}}},
      {"reassignment, evaluated in order",
       {"1,1,$1,0,0", "$1=$1-$3", "1,1,$1,0,0", "$1=$1-$3", "1,1,$1,0,0"},
       {5, 0, 2},
       {{1, {1, 5, 0, 0, 0}}, {1, {1, 3, 0, 0, 0}}, {1, {1, 1, 0, 0, 0}}}},
      {"use before definition reads 0",
       {"1,1,$5,0,0", "$5=2", "1,1,$5,0,0"},
       {},
       {{1, {1, 0, 0, 0, 0}}, {1, {1, 2, 0, 0, 0}}}},
      {"definition from a definition, spaced",
       {"$4 = $2X0.5", " $5= $4+$4 ", "21,1,$4,$5,0,0,0"},
       {0, 3},
       {{21, {1, 1.5, 3, 0, 0, 0}}}},
      {"comments, empty and blank words skipped",
       {"0 Rectangle with rounded corners", "0 $1 Rounding radius",
        "0 $2 $3 $4 $5 $6 $7 $8 $9 X,Y pos of 4 corners", "0", "00 legacy", "0,1,2", "", "  ",
        "1,1,1,0,0"},
       {},
       {{1, {1, 1, 0, 0, 0}}}},
      {"blanks around code and commas", {" 21 , 1 , 2 ,3,0,0,45"}, {}, {{21, {1, 2, 3, 0, 0, 45}}}},
      {"code without parameters", {"99"}, {}, {{99, {}}}},
      {"extra and missing parameters", {"99,$1,$2,$3"}, {1, 2}, {{99, {1, 2, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto macro = CompileMacro(c.Words);
    // The streamed text is evaluated only when the check fails, which is when there is a first
    // note to show.
    EXPECT_TRUE(macro.Notes().empty()) << macro.Notes().front();
    ExpectPrimitives(InstantiateMacro(macro, c.Params).Primitives, c.Expected);
  }
}

// Known codes are filled up with zeros to their full parameter count, and the filling is reported
// in the instance's notes, not the macro's. A circle that lacks just its rotation is filled
// without a note.
TEST(MacroBody, MissingTrailingParametersReadAsZero) {
  struct Case {
    std::string Word;
    std::vector<double> Expected;
    bool Noted;
  };
  // Code 4 has a length that depends on its vertex count n: 2 + 2(n + 1) + 1 values, so 11 for n =
  // 3. Ten values lack only the rotation and get it. With fewer the list is left alone, which also
  // keeps n = 1e12 from asking for a huge list.
  const std::vector<Case> cases = {
      {"1,1,2,0,0", {1, 2, 0, 0, 0}, false},  // a circle's rotation is optional
      {"1,1,2,0,0,30", {1, 2, 0, 0, 30}, false},
      {"1,1,2", {1, 2, 0, 0, 0}, true},
      {"20,1,0.1,0,0,1,1", {1, 0.1, 0, 0, 1, 1, 0}, true},
      {"2,1,0.1,0,0,1,1", {1, 0.1, 0, 0, 1, 1, 0}, true},
      {"21,1,1,1", {1, 1, 1, 0, 0, 0}, true},
      {"22,1,1,1,0,0", {1, 1, 1, 0, 0, 0}, true},
      {"5,1,8,0,0,1", {1, 8, 0, 0, 1, 0}, true},
      {"6,0,0,1,0.1,0.1,2,0.05,1.2", {0, 0, 1, 0.1, 0.1, 2, 0.05, 1.2, 0}, true},
      {"7,0,0,1,0.5,0.1", {0, 0, 1, 0.5, 0.1, 0}, true},
      {"4,1,3,0,0,1,0,1,1,0,0", {1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0}, true},  // rotation only
      {"4,1,3,0,0,1,0,1,1,0,0,45", {1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 45}, false},
      {"4,1,3,0,0,1,0", {1, 3, 0, 0, 1, 0}, false},  // short vertex list: as it is
      {"4,1,1e12,0,0", {1, 1e12, 0, 0}, false},
      {"4,1,2.5,0,0,1,0,1,1,0", {1, 2.5, 0, 0, 1, 0, 1, 1, 0}, false},
      {"20,1,0.1,0,0,1,1,0,5", {1, 0.1, 0, 0, 1, 1, 0, 5}, false},  // surplus kept
      {"99,1", {1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Word);
    const auto instance = InstantiateMacro(CompileMacro(std::vector<std::string>{c.Word}), {});
    ASSERT_EQ(instance.Primitives.size(), 1U);
    // The expected code is read back from the text before the first comma, so each word here needs
    // a plain integer code and a comma.
    ExpectPrimitives(instance.Primitives,
                     {{std::stoll(c.Word.substr(0, c.Word.find(','))), c.Expected}});
    EXPECT_EQ(instance.Notes.size(), c.Noted ? 1U : 0U);
  }
}

// Six of the eight words are bad, each in its own way, and each gives exactly one note; the
// circles at both ends survive.
TEST(MacroBody, MalformedWordsAreNotedAndLeftOut) {
  const std::vector<std::string> words{
      "1,1,1,0,0",
      "$3=1+",                   // malformed definition: skipped, $3 keeps its value
      "$=2",                     // no variable number
      "$3 2",                    // no '='
      "x,1,2",                   // no code
      "1.5,1,2",                 // code not an integer
      "99999999999999999999,1",  // code out of range
      "1,1,$3,0,0",
  };
  const auto macro = CompileMacro(words);
  EXPECT_EQ(macro.PrimitiveCount(), 2U);
  ASSERT_EQ(macro.Notes().size(), 6U);
  // The note carries both the word's position and its text.
  EXPECT_NE(macro.Notes()[0].find("macro word 2 \"$3=1+\""), std::string::npos) << macro.Notes()[0];
  // $3 is still the 7 passed in, since the failed definition assigned nothing.
  ExpectPrimitives(InstantiateMacro(macro, std::vector<double>{0, 0, 7}).Primitives,
                   {{1, {1, 1, 0, 0, 0}}, {1, {1, 7, 0, 0, 0}}});
}

// One compiled macro is instantiated three times. Assignments must not leak from one run into the
// next: with {10, 99}, $1 becomes 11 and $2 is overwritten with 11, and the empty list after it
// starts again from 0 and gives 1.
TEST(MacroBody, EachInstantiationStartsFromItsOwnParameters) {
  const std::vector<std::string> words{"$1=$1+1", "1,1,$1,0,0", "$2=$1", "1,1,$2,0,0"};
  const auto macro = CompileMacro(words);
  ExpectPrimitives(InstantiateMacro(macro, std::vector<double>{1}).Primitives,
                   {{1, {1, 2, 0, 0, 0}}, {1, {1, 2, 0, 0, 0}}});
  ExpectPrimitives(InstantiateMacro(macro, std::vector<double>{10, 99}).Primitives,
                   {{1, {1, 11, 0, 0, 0}}, {1, {1, 11, 0, 0, 0}}});
  ExpectPrimitives(InstantiateMacro(macro, {}).Primitives,
                   {{1, {1, 1, 0, 0, 0}}, {1, {1, 1, 0, 0, 0}}});
}

TEST(MacroBody, KiCadRoundRect) {
  // The literals join into one string in which each word ends with '*', so Split adds an empty
  // last word, which must be skipped without a note.
  const auto words = Split(
      "0 Rectangle with rounded corners*"
      "0 $1 Rounding radius*"
      "0 $2 $3 $4 $5 $6 $7 $8 $9 X,Y pos of 4 corners*"
      "0 Add a 4 corners polygon primitive as box body*"
      "4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*"
      "0 Add four circle primitives for the rounded corners*"
      "1,1,$1+$1,$2,$3*"
      "1,1,$1+$1,$4,$5*"
      "1,1,$1+$1,$6,$7*"
      "1,1,$1+$1,$8,$9*"
      "0 Add four rect primitives between the rounded corners*"
      "20,1,$1+$1,$2,$3,$4,$5,0*"
      "20,1,$1+$1,$4,$5,$6,$7,0*"
      "20,1,$1+$1,$6,$7,$8,$9,0*"
      "20,1,$1+$1,$8,$9,$2,$3,0*");
  const auto macro = CompileMacro(words);
  EXPECT_TRUE(macro.Notes().empty());
  // %ADD10RoundRect,0.030000X-0.250000X0.150000X-0.250000X-0.150000X0.250000X-0.150000X0.250000X0.150000X0*%
  const std::vector<double> ad{0.03, -0.25, 0.15, -0.25, -0.15, 0.25, -0.15, 0.25, 0.15, 0};
  const auto instance = InstantiateMacro(macro, ad);
  EXPECT_TRUE(instance.Notes.empty());
  ExpectPrimitives(
      instance.Primitives,
      {
          {4, {1, 4, -0.25, 0.15, -0.25, -0.15, 0.25, -0.15, 0.25, 0.15, -0.25, 0.15, 0}},
          {1, {1, 0.06, -0.25, 0.15, 0}},
          {1, {1, 0.06, -0.25, -0.15, 0}},
          {1, {1, 0.06, 0.25, -0.15, 0}},
          {1, {1, 0.06, 0.25, 0.15, 0}},
          {20, {1, 0.06, -0.25, 0.15, -0.25, -0.15, 0}},
          {20, {1, 0.06, -0.25, -0.15, 0.25, -0.15, 0}},
          {20, {1, 0.06, 0.25, -0.15, 0.25, 0.15, 0}},
          {20, {1, 0.06, 0.25, 0.15, -0.25, 0.15, 0}},
      });
}

TEST(MacroBody, EagleOctagon) {
  const std::vector<std::string> words{"5,1,8,0,0,1.08239X$1,22.5", ""};  // "...*%" leaves ""
  // 1.08239 x 0.06 = 0.0649434, the fifth value expected below.
  const auto instance = InstantiateMacro(CompileMacro(words), std::vector<double>{0.06});
  ExpectPrimitives(instance.Primitives, {{5, {1, 8, 0, 0, 0.0649434, 22.5}}});
}

// The body words of macro `name` in a Gerber file, the way the reader hands them over.
std::vector<std::string> MacroWords(const std::string& file, const std::string& name) {
  // The closing '*' is part of the search text, so a macro whose name merely begins with `name`
  // does not match.
  const std::string open = "%AM" + name + "*";
  const size_t start = file.find(open);
  if (start == std::string::npos) {
    // An empty list can only mean that the macro was not found, because Split returns at least one
    // word.
    return {};
  }
  const size_t bodyStart = start + open.size();
  std::string body = file.substr(bodyStart, file.find('%', bodyStart) - bodyStart);
  // Line breaks go before the split, so a word spread over several lines becomes one word again.
  std::erase(body, '\r');
  std::erase(body, '\n');
  return Split(body);
}

TEST(MacroBody, KiCadFreePolyOverSeveralLines) {
  const auto file = testing_support::ReadFile(testing_support::SourcePath(
      "tests/fixtures/kicad6-custom-pads/custom_pads_test-F_Paste.gtp"));
  const auto words = MacroWords(file, "FreePoly0");
  ASSERT_FALSE(words.empty());
  const auto macro = CompileMacro(words);
  EXPECT_TRUE(macro.Notes().empty());
  ASSERT_EQ(macro.PrimitiveCount(), 1U);

  // The rotation is the only parameter, so the two runs must agree in all values checked except
  // the last.
  for (const double rotation : {0.0, 30.0}) {
    SCOPED_TRACE(rotation);
    const auto instance = InstantiateMacro(macro, std::vector<double>{rotation});
    ASSERT_EQ(instance.Primitives.size(), 1U);
    const auto& p = instance.Primitives[0];
    EXPECT_EQ(p.Code, 4);
    // The count of 139 leaves out the closing point, so 140 pairs follow it: 2 + 280 + 1 = 283
    // values, with the rotation at index 282.
    ASSERT_EQ(p.Modifiers.size(), 2U + 2U * 140U + 1U);  // exposure, n, 140 points, rotation
    EXPECT_EQ(p.Modifiers[0], 1);
    EXPECT_EQ(p.Modifiers[1], 139);
    EXPECT_EQ(p.Modifiers[2], -15.457445);
    EXPECT_EQ(p.Modifiers[3], 9.535355);
    // Values on both sides of the line breaks.
    EXPECT_EQ(p.Modifiers[40], 0.542555);
    EXPECT_EQ(p.Modifiers[41], -0.535355);
    EXPECT_EQ(p.Modifiers[42], 0.5072);
    EXPECT_EQ(p.Modifiers[43], -0.55);
    EXPECT_EQ(p.Modifiers[280], -15.457445);  // last point = first point
    EXPECT_EQ(p.Modifiers[281], 9.535355);
    EXPECT_EQ(p.Modifiers[282], rotation);
  }
}

// Primitive i has diameter $2+i and takes its X from one of $3 to $52. The definition in front
// adds a word but no primitive, so the count stays at kCount.
TEST(MacroBody, HundredThousandPrimitives) {
  constexpr size_t kCount = 100000;
  std::vector<std::string> words;
  words.reserve(kCount + 1);
  words.emplace_back("$2=$1x2");
  for (size_t i = 0; i < kCount; ++i) {
    words.push_back("1,1,$2+" + std::to_string(i) + ",$" + std::to_string(i % 50 + 3) + ",0");
  }
  const auto macro = CompileMacro(words);
  EXPECT_EQ(macro.PrimitiveCount(), kCount);
  // $2 is passed as 0 but redefined as 0.5 x 2 = 1 before its first use.
  const auto instance = InstantiateMacro(macro, std::vector<double>{0.5, 0, 7});
  ASSERT_EQ(instance.Primitives.size(), kCount);
  ExpectPrimitives({instance.Primitives[0]}, {{1, {1, 1, 7, 0, 0}}});
  // For i = 99999 the diameter is 1 + 99999 = 100000, and 99999 % 50 + 3 = 52 names an undefined
  // variable, so X is 0.
  ExpectPrimitives({instance.Primitives[kCount - 1]},
                   {{1, {1, static_cast<double>(kCount), 0, 0, 0}}});
}

}  // namespace
