#include "gerber/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "gerber/lexer.h"
#include "gerber/numbers.h"

namespace gerber {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The integer a D word's value text stands for: its float value truncated
// toward zero, saturated at the 64-bit limits (such values select nothing and
// leave the command's type alone).
int64_t dCodeValue(std::string_view text) {
  // Up to 15 digits are exact in a double: take the digits directly.
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (!digits.empty() && digits.size() <= 15 &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    int64_t value = 0;
    for (char c : digits) {
      value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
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

// Dnn with nn an integer of 10 or more.
std::optional<int64_t> apertureSelection(std::string_view word) {
  if (word.size() < 2 || word.front() != 'D') {
    return std::nullopt;
  }
  const IntConversion code = ParseInteger(word.substr(1));
  if (code.Status != ConversionStatus::Ok || code.Value < 10) {
    return std::nullopt;
  }
  return code.Value;
}

// The state machine fed by the lexer's tokens. Data words become commands;
// the words of extended commands change the tables, the format and the unit.
class Interpreter {
 public:
  explicit Interpreter(GerberFile& file) : file_(file) {}

  void Feed(const Token& token) {
    switch (token.Kind) {
      case TokenKind::Word:
        dataWord(token.Text);
        break;
      case TokenKind::Comment:
      case TokenKind::ExtendedBegin:
        break;
      case TokenKind::ExtendedWord:
        extendedWord(token.Text, token.Starred);
        break;
      case TokenKind::ExtendedEnd:
        finishMacro();
        break;
    }
  }

 private:
  using ParameterHandler = void (Interpreter::*)(std::string_view word, bool starred);
  struct Parameter {
    std::string_view Code;
    ParameterHandler Handle;
  };

  void dataWord(std::string_view word) {
    // Aperture selection, also in the old form G54Dnn.
    std::string_view selection = word;
    if (const auto code = LeadingGCode(word); code && code->Value == 54) {
      selection = word.substr(code->Length);
    }
    if (const auto dCode = apertureSelection(selection)) {
      GerberCommand command;
      command.Type = CommandType::Aperture;
      command.D = *dCode;
      file_.Commands.push_back(command);
      return;
    }
    // An operation: its X, Y and D words wherever they stand; the last of
    // each letter counts, every D word of value 1, 2 or 3 sets the type.
    GerberCommand command;
    bool any = false;
    size_t pos = 0;
    CoordinateWord coordinate;
    while (NextCoordinateWord(word, pos, coordinate)) {
      any = true;
      switch (coordinate.Letter) {
        case 'X':
          command.X = file_.parseCoordinate(coordinate.Value, file_.State.FormatX);
          break;
        case 'Y':
          command.Y = file_.parseCoordinate(coordinate.Value, file_.State.FormatY);
          break;
        default: {
          const int64_t d = dCodeValue(coordinate.Value);
          command.D = d;
          if (d == 1) {
            command.Type = CommandType::Draw;
          }
          if (d == 2) {
            command.Type = CommandType::Move;
          }
          if (d == 3) {
            command.Type = CommandType::Flash;
          }
          break;
        }
      }
    }
    if (any) {
      file_.Commands.push_back(command);
    }
  }

  void extendedWord(std::string_view word, bool starred) {
    if (macro_) {
      macroWord(word);
      return;
    }
    // Parameter statements by their two-letter code; any other code is passed over.
    static constexpr Parameter kParameters[] = {
        {"FS", &Interpreter::format},
        {"AD", &Interpreter::apertureDefinition},
        {"AM", &Interpreter::apertureMacro},
        {"MO", &Interpreter::unit},
    };
    for (const Parameter& parameter : kParameters) {
      if (startsWith(word, parameter.Code)) {
        (this->*parameter.Handle)(word, starred);
        return;
      }
    }
  }

  // The word as a stand-alone parameter statement "%word*%", the text the
  // definition and format patterns are written against.
  std::string_view statement(std::string_view word, bool starred) {
    statement_.assign("%").append(word).append(starred ? "*%" : "%");
    return statement_;
  }

  void format(std::string_view word, bool starred) {
    const auto match = MatchFormat(statement(word, starred));
    if (!match) {
      return;
    }
    file_.State.FormatX = CoordinateFormat{match->XInteger, match->XDecimal};
    file_.State.FormatY = CoordinateFormat{match->YInteger, match->YDecimal};
  }

  void apertureDefinition(std::string_view word, bool starred) {
    const auto match = MatchApertureDefinition(statement(word, starred));
    if (!match) {
      return;
    }
    Aperture aperture;
    aperture.Type = std::string(match->Template);
    if (!match->Parameters.empty()) {
      std::string_view rest = match->Parameters;
      for (;;) {
        const size_t cut = rest.find('X');
        aperture.Modifiers.push_back(ParseFloat(rest.substr(0, cut)).Value);
        if (cut == std::string_view::npos) {
          break;
        }
        rest.remove_prefix(cut + 1);
      }
    }
    file_.State.Apertures.insert_or_assign(ParseInteger(match->Code).Value, std::move(aperture));
  }

  void unit(std::string_view word, bool /*starred*/) {
    file_.State.Units = word.find("IN") != std::string_view::npos ? "IN" : "MM";
  }

  // %AM owns every following word up to the "%" that closes it.
  void apertureMacro(std::string_view word, bool /*starred*/) {
    macro_.emplace();
    macro_->Name = std::string(word.substr(2));
  }

  void macroWord(std::string_view word) {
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
    std::string name = macro_->Name;
    file_.State.Macros.insert_or_assign(std::move(name), std::move(*macro_));
    macro_.reset();
  }

  GerberFile& file_;
  std::optional<Macro> macro_;  // the macro being read, between %AM and its closing %
  std::string statement_;
};

}  // namespace

GerberFile ParseGerberText(std::string_view text) {
  GerberFile file = NewGerberFile();
  // Room for about one command per asterisk, bounded by a short block per
  // 16 bytes, so that the list seldom needs to grow and copy itself.
  const auto stars = static_cast<size_t>(std::count(text.begin(), text.end(), '*'));
  file.Commands.reserve(std::min(stars, text.size() / 16));
  Interpreter interpreter(file);
  Lexer lexer(text);
  Token token;
  while (lexer.Next(token)) {
    interpreter.Feed(token);
  }
  return file;
}

Expected<GerberFile> ParseGerber(const std::string& filename) {
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SystemError("open", filename, errno);
  }

  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // One byte more than the file so that the read which meets its end needs no growth.
    text.reserve(static_cast<size_t>(info.st_size) + 1);
  }
  constexpr size_t kChunk = size_t{1} << 16;
  for (;;) {
    const size_t used = text.size();
    // Read straight into the string's spare room, growing it when there is none.
    text.resize(text.capacity() > used ? text.capacity() : used + kChunk);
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
  return ParseGerberText(text);
}

}  // namespace gerber
