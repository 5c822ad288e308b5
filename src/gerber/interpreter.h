// The data-block interpreter: the state machine fed by the lexer's tokens.
// Data blocks become commands of the model (gerber/model.h); the words of
// extended commands, read by the statement parsers (gerber/statements.h),
// change the tables, the format and the unit. What it passes over or reads
// in a tolerant way becomes a note with its line.
//
// - a data block's G codes apply first (G01/G02/G03 and G10-G12 as linear,
//   G36/G37, G70/G71, G74/G75, G90/G91; G04 ends the block as a comment; the
//   rest do nothing); then a D code from 10 to 2^31-1 selects an aperture;
//   then D01, D02 or D03 operates at its X, Y (and I, J for arcs). Without
//   one, coordinates repeat the last of D01/D02/D03 (a move before any);
//   other D codes do nothing. M02 and M00 do not stop the reading;
// - FS, MO, AD (a macro's name is evaluated here, within the macro budget),
//   AM (up to the % that closes it), LP, LM, LR, LS, SR, AB fill the model;
//   and so do the image parameters IP, OF, SF, MI, IR and AS (values that
//   cannot be read are noted);
//   everything else (attributes, IN, LN, IC, ...) is passed over;
// - Finish closes an open region, blocks and step and repeat, and reads a
//   file without a unit statement as inch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gerber/error.h"
#include "gerber/lexer.h"
#include "gerber/macro_expr.h"
#include "gerber/model.h"

namespace gerber {

// Evaluated macro values allowed per byte of input, beyond kMacroValuesFree:
// the reader's macro budget.
inline constexpr size_t kMacroValuesPerByte = 16;
inline constexpr size_t kMacroValuesFree = size_t{1} << 22;

class Interpreter {
 public:
  // Fills `file`; macro apertures may evaluate at most `macroBudget` values.
  Interpreter(GerberFile& file, size_t macroBudget) : file_(file), macroBudget_(macroBudget) {}

  void Feed(const Token& token);

  // True once an error stops the reading.
  bool Ended() const { return error_.has_value(); }

  // Closes what the input left open: a macro, a region, blocks, a step and repeat.
  void Finish();

  // The error that stopped the reading: the macro budget exceeded.
  const std::optional<Error>& error() const { return error_; }

 private:
  using StatementHandler = void (Interpreter::*)(std::string_view word);
  struct StatementCode {
    std::string_view Code;
    StatementHandler Handle;
  };
  struct CompiledEntry {
    CompiledMacro Compiled;
    size_t Cost = 0;
  };
  struct OpenBlock {
    int64_t Code = 0;
    uint32_t Index = 0;
    // The state in force where the block opened.
    int64_t Selected = 0;
    bool Dark = true;
    ApertureTransform Transform;
  };
  // The coordinate words of one data block, as written.
  struct BlockCoordinates {
    std::optional<std::string_view> X, Y, I, J;
  };

  void note(std::string text) { note(std::move(text), line_); }
  void note(std::string text, int64_t line);
  void notePassedOver(std::string_view what, std::string_view word);

  std::vector<GerberCommand>& out();
  void emit(const GerberCommand& command) { out().push_back(command); }
  void emitState(CommandType type);
  void select(int64_t code);
  void emitPolarity(bool dark);
  void emitTransform(const ApertureTransform& transform);

  void dataBlock(std::string_view word);
  void gCode(int64_t code);
  void operate(int operation, const BlockCoordinates& at, std::optional<int64_t> d);
  void setUnit(Unit units);
  void closeRegion();

  void extendedWord(std::string_view word);
  void format(std::string_view word);
  void unit(std::string_view word);
  void apertureDefinition(std::string_view word);
  bool instantiate(int64_t code, Aperture& aperture);
  void finishMacro();
  void polarity(std::string_view word);
  void setTransform(const ApertureTransform& transform);
  void mirroring(std::string_view word);
  void rotation(std::string_view word);
  void scaling(std::string_view word);
  void transformValue(std::optional<double> value, double ApertureTransform::*field,
                      std::string_view statement, std::string_view word);
  void stepRepeat(std::string_view word);
  void closeStepRepeat();
  void block(std::string_view word);
  void closeBlock();
  void imagePolarity(std::string_view word);
  void imageParameter(std::string_view word);

  GerberFile& file_;
  // The words of the macro being read, "AM<name>" first, up to its closing %.
  std::vector<std::string> macroWords_;
  bool inMacro_ = false;
  std::unordered_map<std::string, CompiledEntry> compiled_;  // by trimmed name
  size_t macroBudget_;
  std::optional<Error> error_;
  std::vector<OpenBlock> blocks_;
  int64_t aperture_ = 0;  // the current aperture, 0 before any selection
  // G02/G03 in force; none under G01 (and G10-G12).
  std::optional<ArcDirection> arc_;
  QuadrantMode quadrant_ = QuadrantMode::Unset;
  int lastOperation_ = 2;  // before any D code, bare coordinates move
  bool incremental_ = false;
  bool inRegion_ = false;
  bool inStepRepeat_ = false;
  bool dark_ = true;
  ApertureTransform transform_;
  double currentX_ = 0;
  double currentY_ = 0;
  bool sawCoordinates_ = false;
  bool unitNoted_ = false;
  int64_t line_ = 0;       // the line of the token being read
  int64_t macroLine_ = 0;  // the line of the open macro's %AM
};

}  // namespace gerber
