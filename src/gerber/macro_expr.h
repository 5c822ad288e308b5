// Aperture macro bodies: compiled once from their words, then instantiated for
// each aperture definition with that definition's parameters bound to $1, $2, ...
//
// A body word is one of
//   - empty or blank: skipped;
//   - a comment, code 0 ("0 Rounding radius", "0 $1 X,Y pos"): skipped whole;
//   - a definition "$n=expr" (blanks allowed around the tokens);
//   - a primitive "code,expr,expr,..." with an integer code.
//
// Expressions:
//   expr   = [sign] term {("+" | "-") term}
//   term   = factor {("x" | "X" | "/") factor}
//   factor = sign factor | number | "$"n | "(" expr ")"
// A number is "1", "1.", ".5" or any of those with a decimal exponent ("1.5e-3").
// Operators are left-associative; blanks between tokens are skipped. The parser
// and the evaluator keep their stacks on the heap, so nesting depth is bounded
// only by the word's length.
//
// Evaluation rules:
//   - variables not bound by the aperture definition nor assigned yet are 0;
//   - definitions run in body order and may reassign a variable (last one wins),
//     including one bound by the aperture definition ("$1=$1-$3");
//   - division by zero gives 0, so a value is never infinite or NaN through it;
//   - a primitive with a value that is not finite (overflow, "1e308x10") is
//     dropped at instantiation, with a note;
//   - missing trailing parameters of the primitives with a fixed count (1, 2,
//     20, 21, 22, 5, 6, 7) are appended as 0, with a note unless only a
//     circle's optional rotation is missing; an outline (4) whose rotation
//     alone is missing gets a 0 rotation. Other codes, surplus parameters and
//     short vertex lists are passed on as they are: painting decides.
//
// Malformed words are reported in the compiled macro's notes and left out:
// a primitive with any malformed expression (or a malformed code) is dropped
// whole; a malformed definition is skipped and its variable keeps its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gerber/model.h"

namespace gerber {

class CompiledMacro;

// Compiles a macro body: the words between "%AM<name>*" and the closing "%",
// split at "*", without CR/LF. Time and memory are linear in the text length.
CompiledMacro CompileMacro(std::span<const std::string> words);

struct MacroInstance {
  // The body's primitives in order, every expression replaced by its value.
  std::vector<MacroPrimitive> Primitives;
  // One line per primitive dropped for a value that is not finite or completed
  // with missing trailing parameters.
  std::vector<std::string> Notes;
};

// Evaluates `macro` with params[0] bound to $1, params[1] to $2, ...; extra
// parameters are unused, missing ones read as 0.
MacroInstance InstantiateMacro(const CompiledMacro& macro, std::span<const double> params);

class CompiledMacro {
 public:
  // One line per malformed word that was left out, naming its position (from 1).
  const std::vector<std::string>& Notes() const { return notes_; }
  // Primitives kept, in body order.
  size_t PrimitiveCount() const { return primitiveCount_; }

  bool operator==(const CompiledMacro&) const = default;

  enum class OpCode : uint8_t { Const, Var, Neg, Add, Sub, Mul, Div };
  // One postfix instruction: push a constant or a variable slot, or combine the
  // top of the value stack.
  struct Op {
    OpCode Code = OpCode::Const;
    uint32_t Slot = 0;
    double Value = 0;
    bool operator==(const Op&) const = default;
  };
  // A definition or a primitive; its expressions are Exprs[FirstExpr, FirstExpr + ExprCount).
  struct Step {
    bool IsDefinition = false;
    uint32_t Slot = 0;  // the assigned variable's slot, for a definition
    int64_t Code = 0;   // the primitive code, for a primitive
    size_t Word = 0;    // position of the word in the body, from 1
    size_t FirstExpr = 0;
    size_t ExprCount = 0;
    bool operator==(const Step&) const = default;
  };
  // An expression is Ops[Begin, End).
  struct ExprRange {
    size_t Begin = 0;
    size_t End = 0;
    bool operator==(const ExprRange&) const = default;
  };

 private:
  friend CompiledMacro CompileMacro(std::span<const std::string> words);
  friend MacroInstance InstantiateMacro(const CompiledMacro& macro, std::span<const double> params);

  std::vector<Op> ops_;
  std::vector<ExprRange> exprs_;
  std::vector<Step> steps_;
  // The variable number ("$n") each slot stands for; only variables that occur
  // in the body get a slot.
  std::vector<uint32_t> slotVariable_;
  size_t primitiveCount_ = 0;
  std::vector<std::string> notes_;
};

}  // namespace gerber
