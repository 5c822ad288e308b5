/*
 * Reads the job file in a single pass over its text, without building a tree. Every list and
 * object goes through elements, which members wraps for keyed objects, and a callback for each
 * item either captures a value or lets value() check and skip it. The position is shared by all
 * the methods, and a failure travels up as false with its reason kept in error_. Each public
 * function parses the whole text with a reader of its own.
 */
#include "sets/job_file.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "gerber/lexer.h"

namespace sets {
namespace {

// A JSON reader that keeps only what the job file needs: the strings of
// "Path" and "FileFunction" in the objects of the top-level "FilesAttributes"
// array, and the number "BoardThickness" of the top-level "GeneralSpecs".
// Everything else is checked for syntax and passed over.
class JsonReader {
 public:
  // Only a view is kept, so the text has to outlive the reader.
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Meant for one call per reader, since the position is not rewound and the entries are moved
  // out.
  gerber::Expected<std::vector<JobEntry>> Read() {
    skipBlanks();
    // Blanks may follow the closing brace, but nothing else. That trailing text is the case in
    // which no reason has been recorded yet and the general one below applies.
    if (!topObject() || (skipBlanks(), pos_ != text_.size())) {
      if (error_.empty()) {
        error_ = "unexpected text";
      }
      return gerber::Error{"job file: " + error_ + " at byte " + std::to_string(pos_)};
    }
    return std::move(entries_);
  }

  // Filled in by Read, so it is empty before that call.
  const std::optional<double>& Thickness() const { return thickness_; }

 private:
  // Bounds the recursion of value(), and with it the stack that deeply nested brackets can use up.
  static constexpr int kMaxDepth = 64;

  bool fail(const char* why) {
    // The first reason wins, because outer levels report again while the recursion unwinds. A bad
    // escape in a key stays "bad escape" although members then fails with its own message.
    if (error_.empty()) {
      error_ = why;
    }
    return false;
  }

  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool take(char c) {
    // Blanks are consumed even when the character does not match; the character itself is consumed
    // only on a match.
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool topObject() {
    if (!take('{')) {
      return fail("not a JSON object");
    }
    return members("expected ',' or '}'", [this](const std::string& key) {
      if (key == "GeneralSpecs") {
        return generalSpecs();
      }
      // Members of the top object are at depth 1. A repeated "FilesAttributes" adds its entries to
      // those already read.
      return key == "FilesAttributes" ? filesAttributes() : value(1, nullptr);
    });
  }

  bool generalSpecs() {
    if (!take('{')) {
      return value(1, nullptr);
    }
    return members("expected ',' or '}'", [this](const std::string& key) {
      // Blanks are skipped here so that start falls on the value's first character. After value()
      // the range from start to pos_ is exactly the value's text.
      skipBlanks();
      const size_t start = pos_;
      if (!value(2, nullptr)) {
        return false;
      }
      if (key == "BoardThickness") {
        // Only a number reads: from_chars takes none of the words.
        double v = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // A quoted "1.6" begins with a quotation mark and so yields nothing, while a bare 1.6 is
        // read to its last character. A number too large for a double, such as 1e999, comes back
        // with an error code and is not taken either.
        const auto [end, ec] = std::from_chars(first, last, v);
        // When the key is repeated the last one decides, even if it holds no usable number.
        thickness_.reset();
        if (ec == std::errc() && end == last && std::isfinite(v) && v > 0) {
          thickness_ = v;
        }
      }
      return true;
    });
  }

  bool filesAttributes() {
    if (!take('[')) {
      return value(1, nullptr);  // not a list: nothing to take from it
    }
    return elements(']', "expected ',' or ']'", [this] {
      skipBlanks();
      // Items that are not objects are still checked for syntax, at depth 2; the values inside an
      // entry are therefore at depth 3.
      return pos_ < text_.size() && text_[pos_] == '{' ? entry() : value(2, nullptr);
    });
  }

  bool entry() {
    take('{');
    std::optional<std::string> path;
    std::optional<std::string> function;
    const bool read = members("expected ',' or '}'", [&](const std::string& key) {
      // Stays null for keys of no interest, whose values are then only checked.
      std::optional<std::string>* target = nullptr;
      if (key == "Path") {
        target = &path;
      } else if (key == "FileFunction") {
        target = &function;
      }
      std::string text;
      bool isString = false;
      if (!value(3, target != nullptr ? &text : nullptr, &isString)) {
        return false;
      }
      // A "Path" holding a number passes value() but leaves the text empty. The flag keeps that
      // from being stored as an empty path.
      if (target != nullptr && isString) {
        *target = std::move(text);
      }
      return true;
    });
    // An entry lacking either string is skipped without an error. An empty string still counts as
    // present, which is why optionals are used.
    if (read && path && function) {
      entries_.push_back({std::move(*path), std::move(*function)});
    }
    return read;
  }

  // The items of a list whose opening bracket is taken, through `close`:
  // none, or `item` read again after each ','.
  template <typename Item>
  bool elements(char close, const char* unclosed, Item item) {
    // The closing bracket is accepted without an item only here, right after the opening one.
    // After a comma an item must follow, so [1,] fails.
    if (take(close)) {
      return true;
    }
    do {
      if (!item()) {
        return false;
      }
    } while (take(','));
    return take(close) || fail(unclosed);
  }

  // The members of an object whose '{' is taken, through its '}': `member`
  // reads the value after each key and its ':'.
  template <typename Member>
  bool members(const char* unclosed, Member member) {
    return elements('}', unclosed, [&] {
      std::string key;
      if (!string(&key) || !take(':')) {
        return fail("expected a key and ':'");
      }
      return member(key);
    });
  }

  // Any JSON value; a string's text goes to `text` when it is given.
  bool value(int depth, std::string* text, bool* isString = nullptr) {
    // Checked before anything is read, so values at depths 1 to 64 pass and one at 65 is refused.
    if (depth > kMaxDepth) {
      return fail("nested too deeply");
    }
    skipBlanks();
    if (pos_ >= text_.size()) {
      return fail("unexpected end");
    }
    const char c = text_[pos_];
    if (c == '"') {
      if (isString != nullptr) {
        *isString = true;
      }
      // A skipped string is still decoded into this throwaway, so its escapes and control
      // characters are checked as well.
      std::string ignored;
      return string(text != nullptr ? text : &ignored);
    }
    if (c == '{' || c == '[') {
      ++pos_;
      constexpr const char* kUnclosed = "expected ',' or a closing bracket";
      if (c == '{') {
        return members(kUnclosed, [&](const std::string&) { return value(depth + 1, nullptr); });
      }
      return elements(']', kUnclosed, [&] { return value(depth + 1, nullptr); });
    }
    for (std::string_view word : {"true", "false", "null"}) {
      // Only the prefix is compared. In "truex" the word is taken, and the x then fails where a
      // comma or closing bracket is expected.
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    return number();
  }

  bool number() {
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
    }
    const auto digits = [this] {
      const size_t from = pos_;
      while (pos_ < text_.size() && gerber::IsDigit(text_[pos_])) {
        ++pos_;
      }
      return pos_ > from;
    };
    if (!digits()) {
      // Going back to the start makes the reported byte that of the value itself, not the one
      // after a minus sign.
      pos_ = start;
      return fail("expected a value");
    }
    // The comma operator steps over the point and then asks for a digit, so 1.5 passes and "1."
    // fails.
    if (pos_ < text_.size() && text_[pos_] == '.' && (++pos_, !digits())) {
      return fail("bad number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      if (!digits()) {
        return fail("bad number");
      }
    }
    return true;
  }

  // Writes a code point as one to four UTF-8 bytes: U+00B5 becomes C2 B5. The caller replaces
  // surrogates beforehand, as they have no valid UTF-8 form.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(uint32_t* out) {
    // pos_ does not pass the end of the text, so the unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) {
      return fail("bad escape");
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      v <<= 4;
      if (gerber::IsDigit(h)) {
        v |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        v |= static_cast<uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        v |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return fail("bad escape");
      }
    }
    *out = v;
    return true;
  }

  bool string(std::string* out) {
    skipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      return fail("expected a string");
    }
    ++pos_;
    out->clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        return true;
      }
      // The cast matters where char is signed: bytes of UTF-8 text would be negative there and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character in a string");
      }
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) {
        // A backslash as the very last byte leaves the loop and is reported as an unterminated
        // string.
        break;
      }
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out->push_back(e);
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) {
            return false;
          }
          // Characters above U+FFFF are written as two escapes. D83D followed by DE00 gives
          // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner becomes the
          // replacement character U+FFFD.
          if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            uint32_t low = 0;
            if (!hex4(&low)) {
              return false;
            }
            if (low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          appendUtf8(*out, cp);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
  std::vector<JobEntry> entries_;
  std::optional<double> thickness_;
};

}  // namespace

gerber::Expected<std::vector<JobEntry>> ReadJobFile(std::string_view json) {
  return JsonReader(json).Read();
}

std::optional<double> ReadJobBoardThickness(std::string_view json) {
  JsonReader reader(json);
  // An error anywhere in the text discards the thickness, even one that was read before the error.
  if (!reader.Read()) {
    return std::nullopt;
  }
  return reader.Thickness();
}

}  // namespace sets
