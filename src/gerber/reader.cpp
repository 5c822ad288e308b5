#include "gerber/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gerber/lexer.h"
#include "gerber/macro_expr.h"
#include "gerber/numbers.h"
#include "gerber/sniff.h"

namespace gerber {
namespace {

constexpr int64_t kMaxSelection = std::numeric_limits<int32_t>::max();

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The integer a D word's value text stands for: its float value truncated
// toward zero, saturated at the 64-bit limits (such values select nothing and
// leave the command's type alone).
int64_t dCodeValue(std::string_view text) {
  if (const auto digits = MatchShortInteger(text)) {
    return digits->Negative ? -digits->Magnitude : digits->Magnitude;
  }
  const double value = std::trunc(ParseFloat(text).Value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= kLimit) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value < -kLimit) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}

// A signed decimal of aperture parameters: [sign] digits [. digits] or
// [sign] . digits, with an optional exponent; blanks around it are dropped.
std::optional<double> decimalParameter(std::string_view text) {
  text = TrimSpace(text);
  const size_t sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? 1 : 0;
  if (DecimalEnd(text, sign) != text.size()) {
    return std::nullopt;
  }
  return ParseFloat(text).Value;
}

// The bytes of a macro body that evaluation walks: every word but comments.
size_t macroCost(const std::vector<std::string>& words) {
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

// The state machine fed by the lexer's tokens. Data words become commands;
// the words of extended commands change the tables, the format and the unit.
class Interpreter {
 public:
  Interpreter(GerberFile& file, size_t inputSize)
      : file_(file), macroBudget_(kMacroValuesFree + kMacroValuesPerByte * inputSize) {}

  void Feed(const Token& token) {
    line_ = token.Line;
    switch (token.Kind) {
      case TokenKind::Word:
        dataWord(token.Text);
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

  // True once an error stops the reading.
  bool Ended() const { return error_.has_value(); }

  // Closes what the input left open: a region, blocks, a step and repeat.
  void Finish() {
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

  const std::optional<Error>& error() const { return error_; }

 private:
  using ParameterHandler = void (Interpreter::*)(std::string_view word);
  struct Parameter {
    std::string_view Code;
    ParameterHandler Handle;
  };
  enum class Interpolation : uint8_t { Linear, Clockwise, CounterClockwise };

  // A note on the line of the token being read, or on `line`.
  void note(std::string text) { note(std::move(text), line_); }
  void note(std::string text, int64_t line) {
    if (file_.State.Notes.size() < kMaxNotes) {
      file_.State.Notes.push_back(Note{line, std::move(text)});
    } else {
      ++file_.State.NotesDropped;
    }
  }

  // "<what> passed over: " and the start of the word passed over.
  void notePassedOver(std::string_view what, std::string_view word) {
    note(std::string(what) + " passed over: " + std::string(word.substr(0, 40)));
  }

  // The list new commands go to: the innermost open block's, or the file's.
  std::vector<GerberCommand>& out() {
    return blocks_.empty() ? file_.Commands : file_.State.Blocks[blocks_.back().Index];
  }

  void emit(const GerberCommand& command) { out().push_back(command); }

  void emitState(CommandType type) {
    GerberCommand command;
    command.Type = type;
    emit(command);
  }

  void select(int64_t code) {
    aperture_ = code;
    GerberCommand command;
    command.Type = CommandType::Aperture;
    command.D = code;
    emit(command);
  }

  void emitPolarity(bool dark) {
    GerberCommand command;
    command.Type = CommandType::Polarity;
    command.Dark = dark;
    emit(command);
  }

  void emitTransform(const ApertureTransform& transform) {
    GerberCommand command;
    command.Type = CommandType::Transform;
    command.Index = static_cast<uint32_t>(file_.State.Transforms.size());
    file_.State.Transforms.push_back(transform);
    emit(command);
  }

  void gCode(int64_t code) {
    switch (code) {
      case 1:
      case 10:  // "scaled" linear modes of old files: plain linear
      case 11:
      case 12:
        interpolation_ = Interpolation::Linear;
        break;
      case 2:
        interpolation_ = Interpolation::Clockwise;
        break;
      case 3:
        interpolation_ = Interpolation::CounterClockwise;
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

  void closeRegion() {
    if (inRegion_) {
      inRegion_ = false;
      emitState(CommandType::RegionEnd);
    }
  }

  void setUnit(Unit units) {
    if (sawCoordinates_ && units != file_.State.Units && !unitNoted_) {
      unitNoted_ = true;
      note("the unit changes to " + std::string(UnitName(units)) +
           " after coordinate data; the whole file is read in the last unit");
    }
    file_.State.Units = units;
    file_.State.UnitsStated = true;
  }

  // A data block: its G codes first, then an aperture selection, then the
  // operation its D01/D02/D03 (or, for bare coordinates, the last one) says.
  void dataWord(std::string_view word) {
    std::optional<std::string_view> x;
    std::optional<std::string_view> y;
    std::optional<std::string_view> i;
    std::optional<std::string_view> j;
    std::optional<int64_t> d;
    int operation = 0;  // 1, 2 or 3 from the block's D words
    std::optional<int64_t> selection;
    bool stop = false;
    size_t pos = 0;
    CoordinateWord code;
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
          x = code.Value;
          break;
        case 'Y':
          y = code.Value;
          break;
        case 'I':
          i = code.Value;
          break;
        case 'J':
          j = code.Value;
          break;
        default: {
          const int64_t value = dCodeValue(code.Value);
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
    const bool coordinates = x || y || i || j;
    if (operation == 0 && !coordinates) {
      return;  // no operation: codes only, or D codes that select or mean nothing
    }
    if (operation == 0) {
      operation = lastOperation_;  // bare coordinates repeat the last operation
    } else {
      lastOperation_ = operation;
    }
    operate(operation, x, y, i, j, d);
  }

  double coordinate(std::string_view text, const CoordinateFormat& format) const {
    return file_.parseCoordinate(text, format);
  }

  void operate(int operation, std::optional<std::string_view> x, std::optional<std::string_view> y,
               std::optional<std::string_view> i, std::optional<std::string_view> j,
               std::optional<int64_t> d) {
    GerberCommand command;
    command.D = d;
    if (x) {
      const double value = coordinate(*x, file_.State.FormatX);
      currentX_ = incremental_ ? currentX_ + value : value;
      command.X = currentX_;
    }
    if (y) {
      const double value = coordinate(*y, file_.State.FormatY);
      currentY_ = incremental_ ? currentY_ + value : value;
      command.Y = currentY_;
    }
    sawCoordinates_ = sawCoordinates_ || x || y;
    if (operation == 3 && inRegion_) {
      // No flashes in a region: like gerbv, the point joins the contour.
      note("a flash inside a region is read as a contour segment");
      operation = 1;
    }
    switch (operation) {
      case 1:
        if (interpolation_ == Interpolation::Linear) {
          command.Type = CommandType::Draw;
          break;
        }
        command.Type = CommandType::Arc;
        command.I = i ? coordinate(*i, file_.State.FormatX) : 0;
        command.J = j ? coordinate(*j, file_.State.FormatY) : 0;
        command.Direction = interpolation_ == Interpolation::Clockwise
                                ? ArcDirection::Clockwise
                                : ArcDirection::CounterClockwise;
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

  void extendedWord(std::string_view word) {
    if (macro_) {
      macroWord(word);
      return;
    }
    const std::string_view trimmed = TrimSpace(word);
    if (startsWith(trimmed, "AM")) {
      // The name runs from "AM" to the asterisk, blanks and all.
      apertureMacro(word.substr(word.find("AM")));
      return;
    }
    word = trimmed;
    // Parameter statements by their two-letter code; any other code is passed over.
    static constexpr Parameter kParameters[] = {
        {"FS", &Interpreter::format},         {"AD", &Interpreter::apertureDefinition},
        {"MO", &Interpreter::unit},           {"LP", &Interpreter::polarity},
        {"LM", &Interpreter::mirroring},      {"LR", &Interpreter::rotation},
        {"LS", &Interpreter::scaling},        {"SR", &Interpreter::stepRepeat},
        {"AB", &Interpreter::block},          {"IP", &Interpreter::imagePolarity},
        {"OF", &Interpreter::imageParameter}, {"SF", &Interpreter::imageParameter},
        {"MI", &Interpreter::imageParameter}, {"IR", &Interpreter::imageParameter},
        {"AS", &Interpreter::imageParameter},
    };
    for (const Parameter& parameter : kParameters) {
      if (startsWith(word, parameter.Code)) {
        (this->*parameter.Handle)(word);
        return;
      }
    }
  }

  // FS [L|T|D] [A|I] [Nn] [Gn] Xab [Yab] [Dn] [Mn]; without an X part it
  // changes nothing.
  void format(std::string_view word) {
    size_t pos = 2;
    bool trailing = false;
    std::optional<bool> incremental;
    if (pos < word.size() && (word[pos] == 'L' || word[pos] == 'T' || word[pos] == 'D')) {
      trailing = word[pos] == 'T';
      ++pos;
    }
    if (pos < word.size() && (word[pos] == 'A' || word[pos] == 'I')) {
      incremental = word[pos] == 'I';
      ++pos;
    }
    std::optional<CoordinateFormat> fx;
    std::optional<CoordinateFormat> fy;
    while (pos < word.size()) {
      const char letter = word[pos];
      if ((letter == 'X' || letter == 'Y') && pos + 2 < word.size() && isDigit(word[pos + 1]) &&
          isDigit(word[pos + 2])) {
        const CoordinateFormat f{word[pos + 1] - '0', word[pos + 2] - '0', trailing};
        (letter == 'X' ? fx : fy) = f;
        pos += 3;
        continue;
      }
      if ((letter == 'N' || letter == 'G' || letter == 'D' || letter == 'M') &&
          pos + 1 < word.size() && isDigit(word[pos + 1])) {
        pos += 2;
        while (pos < word.size() && isDigit(word[pos])) {
          ++pos;
        }
        continue;
      }
      break;
    }
    if (!fx) {
      notePassedOver("format statement without an X part", word);
      return;
    }
    file_.State.FormatX = *fx;
    file_.State.FormatY = fy ? *fy : *fx;
    if (incremental) {
      incremental_ = *incremental;
    }
  }

  void unit(std::string_view word) {
    setUnit(word.find("IN") != std::string_view::npos ? Unit::Inch : Unit::Millimetre);
  }

  // ADDnn template [, p1 X p2 ...]. C, R, O and P followed by "," or the end
  // are the standard templates; any other name is a macro's.
  void apertureDefinition(std::string_view word) {
    if (!startsWith(word, "ADD")) {
      return;
    }
    size_t pos = 3;
    while (pos < word.size() && isDigit(word[pos])) {
      ++pos;
    }
    if (pos == 3) {
      return;
    }
    const int64_t code = ParseInteger(word.substr(3, pos - 3)).Value;
    const std::string_view rest = word.substr(pos);
    const size_t comma = rest.find(',');
    const std::string_view name = TrimSpace(rest.substr(0, comma));
    if (name.empty()) {
      return;
    }
    Aperture aperture;
    aperture.Type = std::string(name);
    if (comma != std::string_view::npos) {
      std::string_view params = rest.substr(comma + 1);
      for (;;) {
        const size_t cut = params.find('X');
        const std::string_view text = params.substr(0, cut);
        const bool last = cut == std::string_view::npos;
        if (last && TrimSpace(text).empty()) {
          break;  // an empty trailing parameter
        }
        const auto value = decimalParameter(text);
        if (!value) {
          note("aperture D" + std::to_string(code) + ": malformed parameter \"" +
               std::string(TrimSpace(text).substr(0, 40)) + "\"; not defined");
          return;
        }
        aperture.Modifiers.push_back(*value);
        if (last) {
          break;
        }
        params.remove_prefix(cut + 1);
      }
    }
    const bool standard = name == "C" || name == "R" || name == "O" || name == "P";
    if (standard) {
      for (size_t k = 0; k < aperture.Modifiers.size(); ++k) {
        const bool rotation = name == "P" && k == 2;
        if (!rotation && aperture.Modifiers[k] < 0) {
          note("aperture D" + std::to_string(code) + ": negative size; not defined");
          return;
        }
      }
    } else {
      aperture.Kind = ApertureKind::Macro;
      if (!instantiate(code, aperture)) {
        return;
      }
    }
    file_.State.Apertures.insert_or_assign(code, std::move(aperture));
  }

  // Evaluates the macro named by the aperture with its parameters; false
  // (and an error) when the work would exceed the budget.
  bool instantiate(int64_t code, Aperture& aperture) {
    const auto found = compiled_.find(aperture.Type);
    if (found == compiled_.end()) {
      note("aperture D" + std::to_string(code) + ": macro \"" + aperture.Type.substr(0, 40) +
           "\" is not defined; it paints nothing");
      return true;
    }
    const CompiledEntry& entry = found->second;
    const size_t cost = entry.Cost + aperture.Modifiers.size();
    if (cost > macroBudget_) {
      error_ = Error{"macro apertures need more evaluation than the limit of " +
                     std::to_string(kMacroValuesPerByte) + " values per byte of input (at D" +
                     std::to_string(code) + ", macro \"" + aperture.Type.substr(0, 40) + "\")"};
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

  // %AM owns every following word up to the "%" that closes it.
  void apertureMacro(std::string_view word) {
    macroLine_ = line_;
    macro_.emplace();
    macro_->Name = std::string(word.substr(2));
  }

  void macroWord(std::string_view word) {
    macro_->Words.emplace_back(word);
    word = TrimSpace(word);
    if (word.empty()) {
      return;
    }
    MacroPrimitive primitive;
    size_t cut = word.find(',');
    primitive.Code = ParseInteger(word.substr(0, cut)).Value;
    while (cut != std::string_view::npos) {
      word.remove_prefix(cut + 1);
      cut = word.find(',');
      primitive.Modifiers.push_back(ParseFloat(word.substr(0, cut)).Value);
    }
    macro_->Primitives.push_back(std::move(primitive));
  }

  void finishMacro() {
    if (!macro_) {
      return;
    }
    CompiledEntry entry{CompileMacro(macro_->Words), macroCost(macro_->Words)};
    for (const std::string& line : entry.Compiled.Notes()) {
      note("macro \"" + macro_->Name.substr(0, 40) + "\": " + line, macroLine_);
    }
    // Looked up without blanks at its ends, as definitions name it.
    compiled_.insert_or_assign(std::string(TrimSpace(macro_->Name)), std::move(entry));
    std::string name = macro_->Name;
    file_.State.Macros.insert_or_assign(std::move(name), std::move(*macro_));
    macro_.reset();
  }

  void polarity(std::string_view word) {
    if (word != "LPD" && word != "LPC") {
      notePassedOver("polarity statement", word);
      return;
    }
    const bool dark = word == "LPD";
    if (dark == dark_) {
      return;
    }
    closeRegion();  // a region is one object of one polarity
    dark_ = dark;
    emitPolarity(dark);
  }

  void setTransform(const ApertureTransform& transform) {
    if (transform == transform_) {
      return;
    }
    transform_ = transform;
    emitTransform(transform);
  }

  void mirroring(std::string_view word) {
    const std::string_view axes = word.substr(2);
    ApertureTransform transform = transform_;
    if (axes == "N" || axes == "X" || axes == "Y" || axes == "XY") {
      transform.MirrorX = axes.find('X') != std::string_view::npos;
      transform.MirrorY = axes.find('Y') != std::string_view::npos;
      setTransform(transform);
      return;
    }
    notePassedOver("mirroring statement", word);
  }

  void rotation(std::string_view word) {
    transformValue(word, &ApertureTransform::Rotation, "rotation statement");
  }

  void scaling(std::string_view word) {
    transformValue(word, &ApertureTransform::Scale, "scaling statement");
  }

  // LR and LS: the one decimal after the code sets a field of the transform.
  void transformValue(std::string_view word, double ApertureTransform::*field,
                      std::string_view statement) {
    const auto value = decimalParameter(word.substr(2));
    if (!value) {
      notePassedOver(statement, word);
      return;
    }
    ApertureTransform transform = transform_;
    transform.*field = *value;
    setTransform(transform);
  }

  // The letter-value pairs of a statement such as SRX3Y2I5.0J4.0.
  static std::optional<std::string_view> letterValue(std::string_view text, char letter) {
    std::optional<std::string_view> found;
    for (size_t pos = 0; pos < text.size(); ++pos) {
      if (text[pos] != letter) {
        continue;
      }
      size_t end = pos + 1;
      while (end < text.size() &&
             (isDigit(text[end]) || text[end] == '.' || text[end] == '-' || text[end] == '+')) {
        ++end;
      }
      found = text.substr(pos + 1, end - pos - 1);
      pos = end - 1;
    }
    return found;
  }

  // A step count: 1 when absent, 0 or less; saturated for huge values.
  static int64_t stepCount(std::optional<std::string_view> text) {
    if (!text) {
      return 1;
    }
    const int64_t value = dCodeValue(*text);
    return value < 1 ? 1 : value;
  }

  void stepRepeat(std::string_view word) {
    if (!blocks_.empty()) {
      note("step and repeat inside a block passed over");
      return;
    }
    closeRegion();
    closeStepRepeat();
    const std::string_view body = word.substr(2);
    if (body.empty()) {
      return;
    }
    StepRepeat repeat;
    repeat.CountX = stepCount(letterValue(body, 'X'));
    repeat.CountY = stepCount(letterValue(body, 'Y'));
    const auto stepX = letterValue(body, 'I');
    const auto stepY = letterValue(body, 'J');
    repeat.StepX = stepX ? ParseFloat(*stepX).Value : 0;
    repeat.StepY = stepY ? ParseFloat(*stepY).Value : 0;
    if (repeat.CountX == 1 && repeat.CountY == 1) {
      return;  // one copy: the plain image
    }
    GerberCommand command;
    command.Type = CommandType::StepRepeatBegin;
    command.Index = static_cast<uint32_t>(file_.State.StepRepeats.size());
    file_.State.StepRepeats.push_back(repeat);
    emit(command);
    inStepRepeat_ = true;
  }

  void closeStepRepeat() {
    if (inStepRepeat_) {
      closeRegion();
      inStepRepeat_ = false;
      emitState(CommandType::StepRepeatEnd);
    }
  }

  // ABDnn opens block aperture nn; a bare AB closes the innermost block.
  void block(std::string_view word) {
    closeRegion();
    const std::string_view body = TrimSpace(word.substr(2));
    if (body.empty()) {
      if (blocks_.empty()) {
        note("block end without a block passed over");
        return;
      }
      closeBlock();
      return;
    }
    if (body.size() < 2 || body.front() != 'D') {
      notePassedOver("block statement", word);
      return;
    }
    const IntConversion code = ParseInteger(body.substr(1));
    if (code.Status != ConversionStatus::Ok) {
      notePassedOver("block statement", word);
      return;
    }
    blocks_.push_back(OpenBlock{code.Value, static_cast<uint32_t>(file_.State.Blocks.size()),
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

  void closeBlock() {
    closeRegion();
    const OpenBlock open = blocks_.back();
    blocks_.pop_back();
    // The state left inside carries on in the enclosing list.
    if (aperture_ != open.Aperture) {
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
    aperture.Block = open.Index;
    file_.State.Apertures.insert_or_assign(open.Code, std::move(aperture));
  }

  void imagePolarity(std::string_view word) {
    if (word == "IPNEG") {
      file_.State.Image.Negative = true;
    } else if (word == "IPPOS") {
      file_.State.Image.Negative = false;
    } else {
      note("image polarity not understood: " + std::string(word.substr(0, 40)));
    }
  }

  // OF, SF, MI, IR and AS: the legacy image parameters, each setting its part
  // of the map of the whole image.
  void imageParameter(std::string_view word) {
    std::string plain;
    for (char c : word) {
      if (c != ' ') {
        plain.push_back(c);
      }
    }
    ImageParameters& ip = file_.State.Image;
    const std::string_view code = std::string_view(plain).substr(0, 2);
    const std::string_view rest = std::string_view(plain).substr(2);
    bool ok = true;
    if (code == "OF" || code == "SF" || code == "MI") {
      // A<value>B<value>, either part optional.
      std::optional<double> a;
      std::optional<double> b;
      size_t pos = 0;
      while (ok && pos < rest.size()) {
        const char axis = rest[pos];
        size_t end = pos + 1;
        while (end < rest.size() && rest[end] != 'A' && rest[end] != 'B') {
          ++end;
        }
        const std::optional<double> v = imageNumber(rest.substr(pos + 1, end - pos - 1));
        ok = v.has_value() && (axis == 'A' || axis == 'B');
        (axis == 'A' ? a : b) = v;
        pos = end;
      }
      if (ok && code == "OF") {
        ip.OffsetA = a.value_or(0);
        ip.OffsetB = b.value_or(0);
      } else if (ok && code == "SF") {
        ip.ScaleA = a.value_or(1);
        ip.ScaleB = b.value_or(1);
      } else if (ok) {
        ip.MirrorA = a.value_or(0) != 0;
        ip.MirrorB = b.value_or(0) != 0;
      }
    } else if (code == "IR") {
      const std::optional<double> v = imageNumber(rest);
      ok = v && (*v == 0 || *v == 90 || *v == 180 || *v == 270);
      if (ok) {
        ip.Rotation = static_cast<int>(*v);
      }
    } else if (code == "AS") {
      ok = rest == "AXBY" || rest == "AYBX";
      if (ok) {
        ip.SwapAxes = rest == "AYBX";
      }
    }
    if (!ok) {
      note("image parameter not understood: " + std::string(word.substr(0, 40)));
    }
  }

  // A finite decimal number of an image parameter.
  static std::optional<double> imageNumber(std::string_view text) {
    double v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && *first == '+') {
      ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (first == last || ec != std::errc() || ptr != last || !std::isfinite(v)) {
      return std::nullopt;
    }
    return v;
  }

  struct CompiledEntry {
    CompiledMacro Compiled;
    size_t Cost = 0;
  };
  struct OpenBlock {
    int64_t Code = 0;
    uint32_t Index = 0;
    // The state in force where the block opened.
    int64_t Aperture = 0;
    bool Dark = true;
    ApertureTransform Transform;
  };

  GerberFile& file_;
  std::optional<Macro> macro_;  // the macro being read, between %AM and its closing %
  std::unordered_map<std::string, CompiledEntry> compiled_;  // by trimmed name
  size_t macroBudget_;
  std::optional<Error> error_;
  std::vector<OpenBlock> blocks_;
  int64_t aperture_ = 0;  // the current aperture, 0 before any selection
  Interpolation interpolation_ = Interpolation::Linear;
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

// Reads `text` into `file`; the error of a limit, if one was exceeded.
std::optional<Error> readInto(std::string_view text, GerberFile& file) {
  // Room for one command per data block (an asterisk outside "%...%"),
  // bounded by the shortest block that makes one ("X1D03*"), so that the list
  // seldom needs to grow and copy itself: growth would double its peak.
  size_t blocks = 0;
  bool extended = false;
  for (const char c : text) {
    extended = extended != (c == '%');
    blocks += !extended && c == '*' ? 1 : 0;
  }
  file.Commands.reserve(std::min(blocks + 16, text.size() / 6));
  Interpreter interpreter(file, text.size());
  Lexer lexer(text);
  Token token;
  while (!interpreter.Ended() && lexer.Next(token)) {
    interpreter.Feed(token);
  }
  interpreter.Finish();
  return interpreter.error();
}

}  // namespace

Expected<GerberFile> ReadGerber(std::string_view text) {
  GerberFile file;
  if (auto error = readInto(text, file)) {
    return *error;
  }
  return file;
}

namespace {

Error tooLarge(const std::string& filename, const std::string& size) {
  return Error{filename + ": the file has " + size + " bytes, more than the limit of " +
               std::to_string(kMaxInputBytes)};
}

Expected<GerberFile> parseFile(const std::string& filename) {
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SystemError("open", filename, errno);
  }

  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (info.st_size > kMaxInputBytes) {
      ::close(fd);
      return tooLarge(filename, std::to_string(info.st_size));
    }
    // One byte more than the file so that the read which meets its end needs no growth.
    text.reserve(static_cast<size_t>(info.st_size) + 1);
  }
  constexpr size_t kChunk = size_t{1} << 16;
  for (;;) {
    const size_t used = text.size();
    if (used > static_cast<size_t>(kMaxInputBytes)) {
      // A stream without end (/dev/zero) or a file that grew while read.
      ::close(fd);
      return Error{filename + ": reading stopped at the limit of " +
                   std::to_string(kMaxInputBytes) + " bytes"};
    }
    // Read straight into the string's spare room, growing it when there is
    // none; at most one byte past the limit, which is enough to tell.
    const size_t room = std::min(text.capacity() > used ? text.capacity() : used + kChunk,
                                 static_cast<size_t>(kMaxInputBytes) + 1);
    text.resize(room);
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    text.resize(used + static_cast<size_t>(got > 0 ? got : 0));
    if (got == 0) {
      break;
    }
    if (got < 0 && errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return SystemError("read", filename, err);
    }
  }
  ::close(fd);
  if (const ContentKind kind = SniffContent(text); kind != ContentKind::Gerber) {
    return Error{filename + ": not a Gerber file: it looks like " +
                 std::string(ContentKindName(kind))};
  }
  Expected<GerberFile> file = ReadGerber(text);
  if (!file.ok()) {
    return Error{filename + ": " + file.error().Message};
  }
  return file;
}

}  // namespace

Expected<GerberFile> ReadGerberFile(const std::string& filename) {
  try {
    return parseFile(filename);
  } catch (const std::bad_alloc&) {
    return Error{filename + ": not enough memory to read it"};
  }
}

}  // namespace gerber
