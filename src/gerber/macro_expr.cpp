/*
 * Macro words are compiled once into a flat postfix program, which can then be run with different
 * parameters. CompileMacro turns each word into a step, either a variable definition or a
 * primitive, whose expressions are ranges of one shared op list written by CompileExpression.
 * SlotTable replaces variable numbers with dense indexes, so that InstantiateMacro can keep the
 * values in a plain vector. InstantiateMacro runs the steps in word order, since a definition
 * affects the primitives after it. Bad words are dropped with a note and the rest goes on.
 */
#include "gerber/macro_expr.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "gerber/lexer.h"

namespace gerber {

namespace {

using Op = CompiledMacro::Op;
using OpCode = CompiledMacro::OpCode;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) {
    ++pos;
  }
  return pos;
}

// The word as quoted in a note: long outline words are cut short.
std::string Quote(std::string_view word) {
  constexpr size_t kMax = 40;
  std::string quoted;
  // Room for the two quotes and the three dots.
  quoted.reserve(kMax + 5);
  quoted.push_back('"');
  quoted.append(word.substr(0, kMax));
  if (word.size() > kMax) {
    quoted.append("...");
  }
  quoted.push_back('"');
  return quoted;
}

// Reads the digits of a variable number at `pos`; false when there are none or
// they exceed 32 bits.
bool ReadVariable(std::string_view text, size_t& pos, uint32_t& number) {
  const size_t start = pos;
  uint64_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    // Before each step value fits 32 bits, so the 64-bit product cannot overflow. Leading zeros
    // vanish: $01 and $1 are the same variable.
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (value > std::numeric_limits<uint32_t>::max()) {
      return false;
    }
    ++pos;
  }
  number = static_cast<uint32_t>(value);
  return pos > start;
}

// Reads a decimal number at `pos`: digits with an optional point (at least one
// digit overall) and an optional exponent; false when malformed or out of range.
bool ReadNumber(std::string_view text, size_t& pos, double& value) {
  const size_t end = DecimalEnd(text, pos);
  if (end == std::string_view::npos) {
    return false;
  }
  const char* first = text.data() + pos;
  const char* last = text.data() + end;
  pos = end;
  // from_chars ignores the locale, so the point stays the decimal sign. A well-formed value
  // outside the range of a double, such as 1e999, fails here, after pos has already moved.
  const auto result = std::from_chars(first, last, value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == last;
}

// Maps variable numbers to dense slots while compiling.
class SlotTable {
 public:
  // Holds a reference, so the list must outlive the table. A position in the list is the slot and
  // the entry is the variable number, which InstantiateMacro reads back.
  explicit SlotTable(std::vector<uint32_t>& slotVariable) : slotVariable_(slotVariable) {}

  uint32_t SlotOf(uint32_t variable) {
    // The next free slot is offered but taken only by a new number: $7, $2, $7 give 0, 1, 0.
    const auto [it, inserted] =
        slots_.try_emplace(variable, static_cast<uint32_t>(slotVariable_.size()));
    if (inserted) {
      slotVariable_.push_back(variable);
    }
    return it->second;
  }

 private:
  std::vector<uint32_t>& slotVariable_;
  std::unordered_map<uint32_t, uint32_t> slots_;
};

// Pending operators of the shunting-yard parser.
enum class Pending : uint8_t { Paren, Neg, Add, Sub, Mul, Div };

// A higher rank binds tighter. Negation comes first, so -$1x2 is (-$1)x2.
int Precedence(Pending op) {
  switch (op) {
    case Pending::Add:
    case Pending::Sub:
      return 1;
    case Pending::Mul:
    case Pending::Div:
      return 2;
    case Pending::Neg:
      return 3;
    case Pending::Paren:
      break;
  }
  return 0;
}

OpCode ToOpCode(Pending op) {
  switch (op) {
    case Pending::Neg:
      return OpCode::Neg;
    case Pending::Add:
      return OpCode::Add;
    case Pending::Sub:
      return OpCode::Sub;
    case Pending::Mul:
      return OpCode::Mul;
    // Callers stop at a pending parenthesis, so Paren is not passed in.
    case Pending::Div:
    case Pending::Paren:
      break;
  }
  return OpCode::Div;
}

// Appends the postfix form of `text` to `ops`. Iterative (shunting-yard) so that
// deep nesting costs heap, not stack. On failure `ops` is left as it was.
bool CompileExpression(std::string_view text, SlotTable& slots, std::vector<Op>& ops,
                       std::vector<Pending>& pending) {
  const size_t opsBefore = ops.size();
  pending.clear();
  // Tells a sign from an operator: where an operand is due, + and - are prefixes, elsewhere they
  // add and subtract. Operands go straight to ops while operators wait in pending, so 1+2x3
  // becomes 1 2 3 Mul Add.
  bool expectOperand = true;
  size_t pos = 0;
  auto fail = [&] {
    // Only ops is rolled back. Slots given out for this text stay in the table and are reused if a
    // later word names the same variable.
    ops.resize(opsBefore);
    return false;
  };
  while (true) {
    pos = SkipBlanks(text, pos);
    if (pos == text.size()) {
      break;
    }
    const char c = text[pos];
    if (expectOperand) {
      if (c == '+') {
        ++pos;  // a plus sign changes nothing
      } else if (c == '-') {
        // A prefix minus pops nothing, since its operand is still to come: 2x-3 becomes 2 3 Neg
        // Mul.
        pending.push_back(Pending::Neg);
        ++pos;
      } else if (c == '(') {
        pending.push_back(Pending::Paren);
        ++pos;
      } else if (c == '$') {
        ++pos;
        uint32_t variable = 0;
        if (!ReadVariable(text, pos, variable)) {
          return fail();
        }
        ops.push_back({OpCode::Var, slots.SlotOf(variable), 0});
        expectOperand = false;
      } else {
        double value = 0;
        if (!ReadNumber(text, pos, value)) {
          return fail();
        }
        ops.push_back({OpCode::Const, 0, value});
        expectOperand = false;
      }
      continue;
    }
    if (c == ')') {
      while (!pending.empty() && pending.back() != Pending::Paren) {
        ops.push_back({ToOpCode(pending.back()), 0, 0});
        pending.pop_back();
      }
      // No opening parenthesis matches this one, as in "1)".
      if (pending.empty()) {
        return fail();
      }
      // expectOperand stays false, because the group itself is an operand; "(1)(2)" therefore
      // fails at the second opening parenthesis.
      pending.pop_back();
      ++pos;
      continue;
    }
    Pending op = Pending::Add;
    switch (c) {
      case '+':
        op = Pending::Add;
        break;
      case '-':
        op = Pending::Sub;
        break;
      case 'x':
      case 'X':
        op = Pending::Mul;
        break;
      case '/':
        op = Pending::Div;
        break;
      default:
        return fail();
    }
    const int precedence = Precedence(op);
    // Operators of equal rank are popped too, which groups them from the left: 5-2-1 becomes 5 2
    // Sub 1 Sub, giving 2 and not 4.
    while (!pending.empty() && pending.back() != Pending::Paren &&
           Precedence(pending.back()) >= precedence) {
      ops.push_back({ToOpCode(pending.back()), 0, 0});
      pending.pop_back();
    }
    pending.push_back(op);
    expectOperand = true;
    ++pos;
  }
  if (expectOperand) {
    return fail();  // empty, or ends with an operator
  }
  while (!pending.empty()) {
    // A parenthesis still waiting here was not closed, as in "(1".
    if (pending.back() == Pending::Paren) {
      return fail();
    }
    ops.push_back({ToOpCode(pending.back()), 0, 0});
    pending.pop_back();
  }
  return true;
}

double Evaluate(const Op* begin, const Op* end, const std::vector<double>& variables,
                std::vector<double>& stack) {
  // The common cases, a constant or a lone variable, skip the stack.
  if (end - begin == 1) {
    // A single op is a constant or a variable, because an operator would need operands before it.
    return begin->Code == OpCode::Var ? variables[begin->Slot] : begin->Value;
  }
  stack.clear();
  for (const Op* op = begin; op != end; ++op) {
    switch (op->Code) {
      case OpCode::Const:
        stack.push_back(op->Value);
        continue;
      case OpCode::Var:
        stack.push_back(variables[op->Slot]);
        continue;
      case OpCode::Neg:
        stack.back() = -stack.back();
        continue;
      default:
        break;
    }
    // The right operand was pushed last and comes off first; the result then replaces the left one
    // in place. The stack is not checked for depth: the postfix form from CompileExpression puts
    // the operands before their operator.
    const double rhs = stack.back();
    stack.pop_back();
    double& lhs = stack.back();
    switch (op->Code) {
      case OpCode::Add:
        lhs += rhs;
        break;
      case OpCode::Sub:
        lhs -= rhs;
        break;
      case OpCode::Mul:
        lhs *= rhs;
        break;
      default:
        // A zero divisor gives 0 rather than infinity or NaN, so it does not cause
        // InstantiateMacro to drop the primitive.
        lhs = rhs == 0 ? 0 : lhs / rhs;
        break;
    }
  }
  return stack.back();
}

// The parameter count of a complete primitive with this code, 0 for codes
// without a fixed count.
size_t FullCount(const MacroPrimitive& p) {
  // Codes that get 0 are not padded. For an outline, code 4, the count depends on its own values,
  // so PadTrailing works it out.
  switch (p.Code) {
    case 1:
      return 5;
    case 2:
    case 20:
      return 7;
    case 21:
    case 22:
    case 5:
    case 7:
      return 6;
    case 6:
      return 9;
    default:
      return 0;
  }
}

// Appends zeros for missing trailing parameters and returns how many were
// missing, not counting a circle's optional rotation. An outline only gets its
// rotation: with fewer values its vertex list itself is incomplete.
size_t PadTrailing(MacroPrimitive& p) {
  auto& m = p.Modifiers;
  if (p.Code == 4) {
    // The negated range test also rejects NaN. It must come before the cast, which is undefined
    // for a double that size_t cannot hold. The upper bound keeps 2 * n + 4 within 32 bits.
    if (m.size() < 2 || !(m[1] >= 1 && m[1] <= 1e9) || m[1] != std::floor(m[1])) {
      return 0;
    }
    const auto n = static_cast<size_t>(m[1]);
    // A complete outline has 2 leading values, n + 1 points and a rotation, 2n + 5 values in all.
    // For n = 3, 10 values mean that just the rotation is absent; other counts are left as they
    // are.
    if (m.size() != 2 * n + 4) {
      return 0;
    }
    m.push_back(0);
    return 1;
  }
  const size_t full = FullCount(p);
  if (m.size() >= full) {
    return 0;
  }
  const size_t missing = full - m.size();
  m.resize(full, 0.0);
  // A circle with 4 values is padded to 5 but reports 0; with 2 values it reports 2. missing is at
  // least 1 here, so the subtraction cannot wrap.
  return p.Code == 1 ? missing - 1 : missing;
}

}  // namespace

CompiledMacro CompileMacro(std::span<const std::string> words) {
  CompiledMacro macro;
  SlotTable slots(macro.slotVariable_);
  std::vector<Pending> pending;
  for (size_t index = 0; index < words.size(); ++index) {
    const std::string_view word = words[index];
    // Counts from 1 and includes empty words, so a note gives the word's place in the list passed
    // in.
    const size_t wordNumber = index + 1;
    auto note = [&](std::string_view what) {
      std::string line = "macro word ";
      line.append(std::to_string(wordNumber)).append(" ").append(Quote(word)).append(": ");
      line.append(what);
      macro.notes_.push_back(std::move(line));
    };
    size_t pos = SkipBlanks(word, 0);
    if (pos == word.size()) {
      continue;  // empty word
    }

    CompiledMacro::Step step;
    step.Word = wordNumber;
    // Expressions are kept as indexes because ops_ and exprs_ may move as they grow.
    step.FirstExpr = macro.exprs_.size();
    const size_t opsBefore = macro.ops_.size();
    auto addExpression = [&](std::string_view text) {
      const size_t begin = macro.ops_.size();
      if (!CompileExpression(text, slots, macro.ops_, pending)) {
        return false;
      }
      macro.exprs_.push_back({begin, macro.ops_.size()});
      return true;
    };
    // A primitive can fail at a late parameter, when earlier ones are already stored. Cutting both
    // lists back removes those too.
    auto discard = [&] {
      macro.ops_.resize(opsBefore);
      macro.exprs_.resize(step.FirstExpr);
    };

    if (word[pos] == '$') {
      ++pos;
      uint32_t variable = 0;
      const bool named = ReadVariable(word, pos, variable);
      pos = SkipBlanks(word, pos);
      if (!named || pos == word.size() || word[pos] != '=') {
        note("neither a primitive nor a definition; skipped");
        continue;
      }
      // pos is at the "=", so pos + 1 is at most the word's length and substr cannot throw. An
      // empty right side is rejected by CompileExpression.
      if (!addExpression(word.substr(pos + 1))) {
        discard();
        note("malformed expression; definition skipped");
        continue;
      }
      step.IsDefinition = true;
      // A definition shares its slot with a parameter of the same number, so $1=5 replaces the
      // value passed for $1 from this step on.
      step.Slot = slots.SlotOf(variable);
      step.ExprCount = 1;
      macro.steps_.push_back(step);
      continue;
    }

    if (!IsDigit(word[pos])) {
      note("neither a primitive nor a definition; skipped");
      continue;
    }
    const size_t codeStart = pos;
    bool allZeros = true;
    while (pos < word.size() && IsDigit(word[pos])) {
      allZeros = allZeros && word[pos] == '0';
      ++pos;
    }
    // "0" and "000" open comments, while "01" is code 1.
    if (allZeros) {
      continue;  // comment: its text may hold anything
    }
    int64_t code = 0;
    const auto parsed = std::from_chars(word.data() + codeStart, word.data() + pos, code);
    pos = SkipBlanks(word, pos);
    // The code may stand alone or be followed by a comma. One too large for int64_t fails in
    // from_chars and is dropped here too.
    if (parsed.ec != std::errc() || (pos < word.size() && word[pos] != ',')) {
      note("malformed primitive code; primitive dropped");
      continue;
    }
    step.Code = code;
    bool good = true;
    size_t field = 1;
    // For "1,1,0.5" the rounds compile "1" and "0.5". A trailing comma makes an empty last
    // parameter, which fails: "1,1," is dropped with a note on parameter 2.
    while (pos < word.size()) {  // at a comma
      const size_t start = pos + 1;
      size_t comma = word.find(',', start);
      if (comma == std::string_view::npos) {
        comma = word.size();
      }
      if (!addExpression(word.substr(start, comma - start))) {
        discard();
        note("malformed expression in parameter " + std::to_string(field) + "; primitive dropped");
        good = false;
        break;
      }
      ++field;
      pos = comma;
    }
    if (!good) {
      continue;
    }
    step.ExprCount = macro.exprs_.size() - step.FirstExpr;
    macro.steps_.push_back(step);
    ++macro.primitiveCount_;
  }
  return macro;
}

MacroInstance InstantiateMacro(const CompiledMacro& macro, std::span<const double> params) {
  // The values belong to this call and the compiled macro stays unchanged, so it can be
  // instantiated again with other parameters.
  std::vector<double> variables(macro.slotVariable_.size(), 0.0);
  for (size_t slot = 0; slot < variables.size(); ++slot) {
    const uint32_t variable = macro.slotVariable_[slot];
    // $1 takes params[0]. $0 and numbers beyond the parameters start at 0, and parameters the
    // macro does not name are ignored.
    if (variable >= 1 && variable <= params.size()) {
      variables[slot] = params[variable - 1];
    }
  }
  MacroInstance instance;
  instance.Primitives.reserve(macro.primitiveCount_);
  std::vector<double> stack;
  const Op* ops = macro.ops_.data();
  for (const auto& step : macro.steps_) {
    if (step.IsDefinition) {
      const auto& expr = macro.exprs_[step.FirstExpr];
      // The right side is evaluated before the store, so $1=$1+1 reads the old value. A result
      // that is not finite is stored without a note and shows up when a parameter uses it.
      variables[step.Slot] = Evaluate(ops + expr.Begin, ops + expr.End, variables, stack);
      continue;
    }
    MacroPrimitive primitive;
    primitive.Code = step.Code;
    primitive.Modifiers.reserve(step.ExprCount);
    bool finite = true;
    for (size_t i = 0; i < step.ExprCount; ++i) {
      const auto& expr = macro.exprs_[step.FirstExpr + i];
      const double value = Evaluate(ops + expr.Begin, ops + expr.End, variables, stack);
      finite = finite && std::isfinite(value);
      primitive.Modifiers.push_back(value);
    }
    // Drops this primitive alone, for instance when a product overflowed to infinity; later steps
    // still run.
    if (!finite) {
      instance.Notes.push_back("macro word " + std::to_string(step.Word) +
                               ": a parameter is not finite; primitive dropped");
      continue;
    }
    // Padding may have happened even when this is 0, as with a circle that lacks its rotation.
    const size_t missing = PadTrailing(primitive);
    if (missing > 0) {
      instance.Notes.push_back("macro word " + std::to_string(step.Word) + ": " +
                               std::to_string(missing) +
                               " trailing parameter(s) missing, read as 0");
    }
    instance.Primitives.push_back(std::move(primitive));
  }
  return instance;
}

}  // namespace gerber
