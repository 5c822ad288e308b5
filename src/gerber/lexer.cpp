/*
 * Tokens come out of one forward scan. Next holds the position and whether it is between two %
 * signs, and each state has its own rule for where a word ends. Outside a command, dataWordEnd
 * finds the end and reports line breaks, withoutLineBreaks drops them, TrimSpace strips the ends
 * and isCommentWord picks the kind. lineAt counts line feeds as the scan advances, so it relies on
 * being asked in order. DecimalEnd and NextDataCode keep no state and work on whatever text they
 * are given.
 */
#include "gerber/lexer.h"

#include <cstring>

namespace gerber {
namespace {

// The UTF-8 encodings of the non-ASCII space characters.
constexpr std::string_view kUnicodeSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the space character that starts `text`, 0 when there is none.
size_t leadingSpace(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (isAsciiSpace(text.front())) {
    return 1;
  }
  // The listed encodings start at 0xC2 or above, so ASCII letters and digits leave without a table
  // search. Without the cast, a signed char would make those bytes negative.
  if (static_cast<unsigned char>(text.front()) < 0xC2) {
    return 0;
  }
  for (std::string_view space : kUnicodeSpaces) {
    if (text.substr(0, space.size()) == space) {
      return space.size();
    }
  }
  return 0;
}

// Length of the space character that ends `text`, 0 when there is none.
size_t trailingSpace(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (isAsciiSpace(text.back())) {
    return 1;
  }
  // The listed encodings end in a byte of 0x80 or above, so an ASCII end needs no search.
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return 0;
  }
  for (std::string_view space : kUnicodeSpaces) {
    if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
      return space.size();
    }
  }
  return 0;
}

std::string_view trimLeft(std::string_view text) {
  while (size_t n = leadingSpace(text)) {
    text.remove_prefix(n);
  }
  return text;
}

// A word that opens with G4 written with any leading zeros (G4, G04, G004, ...)
// and no further digit.
bool isCommentWord(std::string_view trimmed) {
  if (trimmed.size() < 2 || trimmed[0] != 'G') {
    return false;
  }
  // In "G04" the zero is stepped over and the 4 ends the word, so it is a comment. "G40" and
  // "G045" are not, because a digit follows the 4.
  size_t i = 1;
  while (i < trimmed.size() && trimmed[i] == '0') {
    ++i;
  }
  return i < trimmed.size() && trimmed[i] == '4' &&
         (i + 1 == trimmed.size() || !IsDigit(trimmed[i + 1]));
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  text = trimLeft(text);
  while (size_t n = trailingSpace(text)) {
    text.remove_suffix(n);
  }
  return text;
}

size_t DecimalEnd(std::string_view text, size_t pos) {
  size_t digits = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    ++digits;
  }
  if (pos < text.size() && text[pos] == '.') {
    for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos) {
      ++digits;
    }
  }
  if (digits == 0) {
    return std::string_view::npos;
  }
  // An "e" commits to an exponent: "1e" and "1e+" give npos instead of ending after the 1.
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
    }
    const size_t first = pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      ++pos;
    }
    if (pos == first) {
      return std::string_view::npos;
    }
  }
  return pos;
}

bool NextDataCode(std::string_view text, size_t& pos, DataCode& word) {
  const auto isCodeLetter = [](char c) {
    return c == 'X' || c == 'Y' || c == 'D' || c == 'G' || c == 'I' || c == 'J' || c == 'M';
  };
  const auto isValueChar = [](char c) { return IsDigit(c) || c == '.' || c == '-' || c == '+'; };
  // Letters without a value are stepped over, so "XY5" gives Y with "5". From "X-100Y20" the first
  // call yields "-100" and leaves pos at 5, on the Y. The value is not checked to be a number:
  // "1-2" is a possible run.
  for (size_t i = pos; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (!isCodeLetter(c) || !isValueChar(text[i + 1])) {
      continue;
    }
    size_t end = i + 2;
    while (end < text.size() && isValueChar(text[end])) {
      ++end;
    }
    word.Letter = c;
    word.Value = text.substr(i + 1, end - i - 1);
    pos = end;
    return true;
  }
  pos = text.size();
  return false;
}

size_t Lexer::dataWordEnd(size_t from, bool& broken) const {
  size_t end = from;
  broken = false;
  while (end < text_.size() && text_[end] != '*' && text_[end] != '\n' && text_[end] != '%') {
    ++end;
  }
  if (end == text_.size() || text_[end] == '*') {
    // A CR before the end is the only break the word can hold.
    broken = std::memchr(text_.data() + from, '\r', end - from) != nullptr;
    return end;
  }
  // The kind of word decides what the line feed or % found here means. For a comment the line feed
  // is the end and % is text; for other words it is the reverse.
  if (isCommentWord(trimLeft(text_.substr(from, end - from)))) {
    // A comment's text may hold "%"; only "*" or the line's end finish it.
    while (end < text_.size() && text_[end] != '*' && text_[end] != '\n') {
      ++end;
    }
    return end;
  }
  // Line breaks mean nothing in a data word: it runs on to "*" or "%".
  broken = true;
  // If the first scan stopped at %, this loop does not move and the word holds no line feed;
  // withoutLineBreaks then returns it uncopied unless it has a CR.
  while (end < text_.size() && text_[end] != '*' && text_[end] != '%') {
    ++end;
  }
  return end;
}

std::string_view Lexer::withoutLineBreaks(std::string_view raw) {
  if (raw.find_first_of("\r\n") == std::string_view::npos) {
    return raw;
  }
  // The returned view points into scratch_, so the next word with breaks overwrites it. Words
  // without breaks stay views of the input.
  scratch_.clear();
  for (char c : raw) {
    if (c != '\r' && c != '\n') {
      scratch_.push_back(c);
    }
  }
  return scratch_;
}

int64_t Lexer::lineAt(size_t offset) {
  // Counting resumes where the last call stopped, so the input is scanned once. A smaller offset
  // would move lineCounted_ back and make later calls count the same line feeds twice.
  const char* p = text_.data() + lineCounted_;
  const char* end = text_.data() + offset;
  while (p < end) {
    const void* feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (feed == nullptr) {
      break;
    }
    ++line_;
    p = static_cast<const char*>(feed) + 1;
  }
  lineCounted_ = offset;
  return line_;
}

bool Lexer::Next(Token& token) {
  const size_t size = text_.size();
  while (pos_ < size) {
    if (!inExtended_) {
      if (text_[pos_] == '%') {
        token = Token{TokenKind::ExtendedBegin, {}, lineAt(pos_)};
        ++pos_;
        inExtended_ = true;
        return true;
      }
      // Blanks and line breaks between words are skipped first, so that only
      // words broken across lines need their breaks taken out.
      const size_t start = size - trimLeft(text_.substr(pos_)).size();
      if (start == size) {
        pos_ = size;
        continue;
      }
      if (text_[start] == '%') {
        pos_ = start;
        continue;
      }
      bool broken = false;
      const size_t end = dataWordEnd(start, broken);
      const std::string_view raw = text_.substr(start, end - start);
      const std::string_view word = TrimSpace(broken ? withoutLineBreaks(raw) : raw);
      // The "*" or line feed that ended the word is consumed, but a % stays, because the next
      // round must report it as ExtendedBegin.
      pos_ = end < size && text_[end] != '%' ? end + 1 : end;
      if (word.empty()) {
        continue;
      }
      token =
          Token{isCommentWord(word) ? TokenKind::Comment : TokenKind::Word, word, lineAt(start)};
      return true;
    }
    if (text_[pos_] == '%') {
      token = Token{TokenKind::ExtendedEnd, {}, lineAt(pos_)};
      ++pos_;
      inExtended_ = false;
      return true;
    }
    size_t first = pos_;  // where the word's text starts, after blanks and line breaks
    size_t end = pos_;
    while (end < size && text_[end] != '*' && text_[end] != '%') {
      // While only blanks have been seen, first moves along with end; then it stays put. A command
      // written on the line after its % thus gets its own line number. Blanks remain in the text,
      // as only line breaks are removed.
      first += first == end && isAsciiSpace(text_[end]) ? 1 : 0;
      ++end;
    }
    const bool starred = end < size && text_[end] == '*';
    const std::string_view word = withoutLineBreaks(text_.substr(pos_, end - pos_));
    pos_ = starred ? end + 1 : end;
    if (word.empty()) {
      continue;
    }
    token = Token{TokenKind::ExtendedWord, word, lineAt(first)};
    return true;
  }
  // Input that ends inside a command still gets one ExtendedEnd. Clearing the flag makes the
  // following call return false.
  if (inExtended_) {
    inExtended_ = false;
    token = Token{TokenKind::ExtendedEnd, {}, lineAt(size)};
    return true;
  }
  return false;
}

}  // namespace gerber
