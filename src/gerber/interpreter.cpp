#include "gerber/interpreter.h"

#include <limits>
#include <utility>

#include "gerber/numbers.h"
#include "gerber/statements.h"

namespace gerber {
namespace {

constexpr int64_t kMaxSelection = std::numeric_limits<int32_t>::max();

// The bytes of a macro body that evaluation walks: every word but comments.
size_t macroCost(std::span<const std::string> words) {
  size_t cost = 0;
  for (const std::string& word : words) {
    const std::string_view trimmed = TrimSpace(word);
    const size_t end = trimmed.find_first_not_of("0123456789");
    const std::string_view code = trimmed.substr(0, end);
    const bool comment = !code.empty() && code.find_first_not_of('0') == std::string_view::npos;
    cost += 1 + (comment ? 0 : word.size());
  }
  return cost;
}

}  // namespace

void Interpreter::Feed(const Token& token) {
  line_ = token.Line;
  switch (token.Kind) {
    case TokenKind::Word:
      dataBlock(token.Text);
      break;
    case TokenKind::Comment:
    case TokenKind::ExtendedBegin:
      break;
    case TokenKind::ExtendedWord:
      extendedWord(token.Text);
      break;
    case TokenKind::ExtendedEnd:
      finishMacro();
      break;
  }
}

void Interpreter::Finish() {
  finishMacro();
  closeRegion();
  while (!blocks_.empty()) {
    closeBlock();
  }
  closeStepRepeat();
  if (!file_.State.UnitsStated) {
    file_.State.Units = Unit::Inch;
  }
}

void Interpreter::note(std::string text, int64_t line) {
  if (file_.State.Notes.size() < kMaxNotes) {
    file_.State.Notes.push_back(Note{line, std::move(text)});
  } else {
    ++file_.State.NotesDropped;
  }
}

// "<what> passed over: " and the start of the word passed over.
void Interpreter::notePassedOver(std::string_view what, std::string_view word) {
  note(std::string(what) + " passed over: " + std::string(word.substr(0, 40)));
}

// The list new commands go to: the innermost open block's, or the file's.
std::vector<GerberCommand>& Interpreter::out() {
  return blocks_.empty() ? file_.Commands : file_.State.Blocks[blocks_.back().Index];
}

void Interpreter::emitState(CommandType type) {
  GerberCommand command;
  command.Type = type;
  emit(command);
}

void Interpreter::select(int64_t code) {
  aperture_ = code;
  GerberCommand command;
  command.Type = CommandType::Select;
  command.D = code;
  emit(command);
}

void Interpreter::emitPolarity(bool dark) {
  GerberCommand command;
  command.Type = CommandType::Polarity;
  command.Dark = dark;
  emit(command);
}

void Interpreter::emitTransform(const ApertureTransform& transform) {
  GerberCommand command;
  command.Type = CommandType::Transform;
  command.Index = static_cast<uint32_t>(file_.State.Transforms.size());
  file_.State.Transforms.push_back(transform);
  emit(command);
}

// A data block: its G codes first, then an aperture selection, then the
// operation its D01/D02/D03 (or, for bare coordinates, the last one) says.
void Interpreter::dataBlock(std::string_view word) {
  BlockCoordinates at;
  std::optional<int64_t> d;
  int operation = 0;  // 1, 2 or 3 from the block's D words
  std::optional<int64_t> selection;
  bool stop = false;
  size_t pos = 0;
  DataCode code;
  while (!stop && NextDataCode(word, pos, code)) {
    switch (code.Letter) {
      case 'G': {
        const IntConversion g = ParseInteger(code.Value);
        if (g.Status == ConversionStatus::Invalid) {
          break;
        }
        if (g.Value == 4) {
          stop = true;  // the rest is a comment
          break;
        }
        gCode(g.Value);
        break;
      }
      case 'M':
        // M02 (end of image) and M00 do not stop the reading: the file is
        // read to its physical end, as the tool has always done.
        break;
      case 'X':
        at.X = code.Value;
        break;
      case 'Y':
        at.Y = code.Value;
        break;
      case 'I':
        at.I = code.Value;
        break;
      case 'J':
        at.J = code.Value;
        break;
      default: {
        const int64_t value = CodeValue(code.Value);
        if (value >= 10 && value <= kMaxSelection) {
          selection = value;
        }
        d = value;
        if (value >= 1 && value <= 3) {
          operation = static_cast<int>(value);
        }
        break;
      }
    }
  }
  if (selection) {
    select(*selection);
  }
  const bool coordinates = at.X || at.Y || at.I || at.J;
  if (operation == 0 && !coordinates) {
    return;  // no operation: codes only, or D codes that select or mean nothing
  }
  if (operation == 0) {
    operation = lastOperation_;  // bare coordinates repeat the last operation
  } else {
    lastOperation_ = operation;
  }
  operate(operation, at, d);
}

void Interpreter::gCode(int64_t code) {
  switch (code) {
    case 1:
    case 10:  // "scaled" linear modes of old files: plain linear
    case 11:
    case 12:
      arc_.reset();
      break;
    case 2:
      arc_ = ArcDirection::Clockwise;
      break;
    case 3:
      arc_ = ArcDirection::CounterClockwise;
      break;
    case 36:
      if (!inRegion_) {
        inRegion_ = true;
        emitState(CommandType::RegionBegin);
      }
      break;
    case 37:
      closeRegion();
      break;
    case 70:
      setUnit(Unit::Inch);
      break;
    case 71:
      setUnit(Unit::Millimetre);
      break;
    case 74:
      quadrant_ = QuadrantMode::Single;
      break;
    case 75:
      quadrant_ = QuadrantMode::Multi;
      break;
    case 90:
      incremental_ = false;
      break;
    case 91:
      incremental_ = true;
      break;
    default:
      break;  // G54, G55 and the rest change nothing
  }
}

void Interpreter::operate(int operation, const BlockCoordinates& at, std::optional<int64_t> d) {
  GerberCommand command;
  command.D = d;
  if (at.X) {
    const double value = CoordinateValue(*at.X, file_.State.FormatX);
    currentX_ = incremental_ ? currentX_ + value : value;
    command.X = currentX_;
  }
  if (at.Y) {
    const double value = CoordinateValue(*at.Y, file_.State.FormatY);
    currentY_ = incremental_ ? currentY_ + value : value;
    command.Y = currentY_;
  }
  sawCoordinates_ = sawCoordinates_ || at.X || at.Y;
  if (operation == 3 && inRegion_) {
    // No flashes in a region: like gerbv, the point joins the contour.
    note("a flash inside a region is read as a contour segment");
    operation = 1;
  }
  switch (operation) {
    case 1:
      if (!arc_) {
        command.Type = CommandType::Draw;
        break;
      }
      command.Type = CommandType::Arc;
      command.I = at.I ? CoordinateValue(*at.I, file_.State.FormatX) : 0;
      command.J = at.J ? CoordinateValue(*at.J, file_.State.FormatY) : 0;
      command.Direction = *arc_;
      command.Quadrant = quadrant_;
      break;
    case 3:
      command.Type = CommandType::Flash;
      break;
    default:
      command.Type = CommandType::Move;
      break;
  }
  emit(command);
}

void Interpreter::setUnit(Unit units) {
  if (sawCoordinates_ && units != file_.State.Units && !unitNoted_) {
    unitNoted_ = true;
    note("the unit changes to " + std::string(UnitName(units)) +
         " after coordinate data; the whole file is read in the last unit");
  }
  file_.State.Units = units;
  file_.State.UnitsStated = true;
}

void Interpreter::closeRegion() {
  if (inRegion_) {
    inRegion_ = false;
    emitState(CommandType::RegionEnd);
  }
}

void Interpreter::extendedWord(std::string_view word) {
  if (inMacro_) {
    macroWords_.emplace_back(word);
    return;
  }
  const std::string_view trimmed = TrimSpace(word);
  if (trimmed.starts_with("AM")) {
    // %AM owns every following word up to the "%" that closes it; the name
    // runs from "AM" to the asterisk, blanks and all.
    inMacro_ = true;
    macroLine_ = line_;
    macroWords_.clear();
    macroWords_.emplace_back(word.substr(word.find("AM")));
    return;
  }
  word = trimmed;
  // Statements by their two-letter code; any other code is passed over.
  static constexpr StatementCode kStatements[] = {
      {"FS", &Interpreter::format},         {"AD", &Interpreter::apertureDefinition},
      {"MO", &Interpreter::unit},           {"LP", &Interpreter::polarity},
      {"LM", &Interpreter::mirroring},      {"LR", &Interpreter::rotation},
      {"LS", &Interpreter::scaling},        {"SR", &Interpreter::stepRepeat},
      {"AB", &Interpreter::block},          {"IP", &Interpreter::imagePolarity},
      {"OF", &Interpreter::imageParameter}, {"SF", &Interpreter::imageParameter},
      {"MI", &Interpreter::imageParameter}, {"IR", &Interpreter::imageParameter},
      {"AS", &Interpreter::imageParameter},
  };
  for (const StatementCode& statement : kStatements) {
    if (word.starts_with(statement.Code)) {
      (this->*statement.Handle)(word);
      return;
    }
  }
}

void Interpreter::format(std::string_view word) {
  const std::optional<FormatStatement> format = ParseFormat(word);
  if (!format) {
    notePassedOver("format statement without an X part", word);
    return;
  }
  file_.State.FormatX = format->X;
  file_.State.FormatY = format->Y;
  if (format->Incremental) {
    incremental_ = *format->Incremental;
  }
}

void Interpreter::unit(std::string_view word) {
  setUnit(ParseUnit(word));
}

void Interpreter::apertureDefinition(std::string_view word) {
  ParsedApertureDefinition parsed = ParseApertureDefinition(word);
  if (!parsed.Definition) {
    if (!parsed.Problem.empty()) {
      note(std::move(parsed.Problem));
    }
    return;
  }
  ApertureDefinition& definition = *parsed.Definition;
  Aperture aperture;
  aperture.Template = std::move(definition.Template);
  aperture.Modifiers = std::move(definition.Parameters);
  if (!IsStandardTemplate(aperture.Template)) {
    aperture.Kind = ApertureKind::Macro;
    if (!instantiate(definition.Code, aperture)) {
      return;
    }
  }
  file_.State.Apertures.insert_or_assign(definition.Code, std::move(aperture));
}

// Evaluates the macro named by the aperture with its parameters; false (and
// an error) when the work would exceed the budget.
bool Interpreter::instantiate(int64_t code, Aperture& aperture) {
  const auto found = compiled_.find(aperture.Template);
  if (found == compiled_.end()) {
    note("aperture D" + std::to_string(code) + ": macro \"" + aperture.Template.substr(0, 40) +
         "\" is not defined; it paints nothing");
    return true;
  }
  const CompiledEntry& entry = found->second;
  const size_t cost = entry.Cost + aperture.Modifiers.size();
  if (cost > macroBudget_) {
    error_ = Error{"macro apertures need more evaluation than the limit of " +
                   std::to_string(kMacroValuesPerByte) + " values per byte of input (at D" +
                   std::to_string(code) + ", macro \"" + aperture.Template.substr(0, 40) + "\")"};
    return false;
  }
  macroBudget_ -= cost;
  MacroInstance instance = InstantiateMacro(entry.Compiled, aperture.Modifiers);
  for (std::string& line : instance.Notes) {
    note("aperture D" + std::to_string(code) + ": " + line);
  }
  aperture.Primitives = std::move(instance.Primitives);
  return true;
}

void Interpreter::finishMacro() {
  if (!inMacro_) {
    return;
  }
  inMacro_ = false;
  Macro macro = ParseMacroDefinition(macroWords_);
  CompiledEntry entry{CompileMacro(macro.Words), macroCost(macro.Words)};
  for (const std::string& line : entry.Compiled.Notes()) {
    note("macro \"" + macro.Name.substr(0, 40) + "\": " + line, macroLine_);
  }
  // Looked up without blanks at its ends, as definitions name it.
  compiled_.insert_or_assign(std::string(TrimSpace(macro.Name)), std::move(entry));
  std::string name = macro.Name;
  file_.State.Macros.insert_or_assign(std::move(name), std::move(macro));
}

void Interpreter::polarity(std::string_view word) {
  const std::optional<bool> dark = ParseLoadPolarity(word);
  if (!dark) {
    notePassedOver("polarity statement", word);
    return;
  }
  if (*dark == dark_) {
    return;
  }
  closeRegion();  // a region is one object of one polarity
  dark_ = *dark;
  emitPolarity(dark_);
}

void Interpreter::setTransform(const ApertureTransform& transform) {
  if (transform == transform_) {
    return;
  }
  transform_ = transform;
  emitTransform(transform);
}

void Interpreter::mirroring(std::string_view word) {
  const std::optional<Mirroring> mirroring = ParseLoadMirroring(word);
  if (!mirroring) {
    notePassedOver("mirroring statement", word);
    return;
  }
  ApertureTransform transform = transform_;
  transform.MirrorX = mirroring->X;
  transform.MirrorY = mirroring->Y;
  setTransform(transform);
}

void Interpreter::rotation(std::string_view word) {
  transformValue(ParseLoadRotation(word), &ApertureTransform::Rotation, "rotation statement", word);
}

void Interpreter::scaling(std::string_view word) {
  transformValue(ParseLoadScaling(word), &ApertureTransform::Scale, "scaling statement", word);
}

// LR and LS: the value sets one field of the transform in force.
void Interpreter::transformValue(std::optional<double> value, double ApertureTransform::*field,
                                 std::string_view statement, std::string_view word) {
  if (!value) {
    notePassedOver(statement, word);
    return;
  }
  ApertureTransform transform = transform_;
  transform.*field = *value;
  setTransform(transform);
}

void Interpreter::stepRepeat(std::string_view word) {
  if (!blocks_.empty()) {
    note("step and repeat inside a block passed over");
    return;
  }
  closeRegion();
  closeStepRepeat();
  const std::optional<StepRepeat> repeat = ParseStepRepeat(word);
  if (!repeat || (repeat->CountX == 1 && repeat->CountY == 1)) {
    return;  // a bare SR closes; one copy is the plain image
  }
  GerberCommand command;
  command.Type = CommandType::StepRepeatBegin;
  command.Index = static_cast<uint32_t>(file_.State.StepRepeats.size());
  file_.State.StepRepeats.push_back(*repeat);
  emit(command);
  inStepRepeat_ = true;
}

void Interpreter::closeStepRepeat() {
  if (inStepRepeat_) {
    closeRegion();
    inStepRepeat_ = false;
    emitState(CommandType::StepRepeatEnd);
  }
}

void Interpreter::block(std::string_view word) {
  closeRegion();
  const BlockStatement statement = ParseBlock(word);
  switch (statement.Type) {
    case BlockStatement::Kind::Close:
      if (blocks_.empty()) {
        note("block end without a block passed over");
        return;
      }
      closeBlock();
      return;
    case BlockStatement::Kind::Malformed:
      notePassedOver("block statement", word);
      return;
    case BlockStatement::Kind::Open:
      break;
  }
  blocks_.push_back(OpenBlock{statement.Code, static_cast<uint32_t>(file_.State.Blocks.size()),
                              aperture_, dark_, transform_});
  file_.State.Blocks.emplace_back();
  // A block's list starts from the defaults: state in force goes in first.
  if (aperture_ != 0) {
    select(aperture_);
  }
  if (!dark_) {
    emitPolarity(false);
  }
  if (transform_ != ApertureTransform{}) {
    emitTransform(transform_);
  }
}

void Interpreter::closeBlock() {
  closeRegion();
  const OpenBlock open = blocks_.back();
  blocks_.pop_back();
  // The state left inside carries on in the enclosing list.
  if (aperture_ != open.Selected) {
    select(aperture_);
  }
  if (dark_ != open.Dark) {
    emitPolarity(dark_);
  }
  if (transform_ != open.Transform) {
    emitTransform(transform_);
  }
  Aperture aperture;
  aperture.Kind = ApertureKind::Block;
  aperture.BlockIndex = open.Index;
  file_.State.Apertures.insert_or_assign(open.Code, std::move(aperture));
}

void Interpreter::imagePolarity(std::string_view word) {
  if (const std::optional<bool> negative = ParseImagePolarity(word)) {
    file_.State.Image.Negative = *negative;
  } else {
    note("image polarity not understood: " + std::string(word.substr(0, 40)));
  }
}

// OF, SF, MI, IR and AS: the legacy image parameters, each setting its part of
// the map of the whole image.
void Interpreter::imageParameter(std::string_view word) {
  if (const std::optional<ImageParameters> image = ParseImageParameter(word, file_.State.Image)) {
    file_.State.Image = *image;
  } else {
    note("image parameter not understood: " + std::string(word.substr(0, 40)));
  }
}

}  // namespace gerber
