// Lexical layer of the Gerber reader: the tokenizer that cuts a file into data
// words and the words of %-extended commands, and the small scanners that pick
// codes and numbers out of a word.
// Nothing here allocates per token except the tokenizer's one scratch buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gerber {

// An ASCII decimal digit.
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// `text` without leading and trailing white space: ASCII space, tab, line
// feed, vertical tab, form feed, carriage return, and the UTF-8 encodings of
// the Unicode space characters (U+0085, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Invalid UTF-8 is not space.
std::string_view TrimSpace(std::string_view text);

// The end of the unsigned decimal that starts at `pos`: digits with an
// optional point and more digits (at least one digit in all), then an optional
// exponent of "e" or "E", an optional sign and one or more digits. npos when
// there is no such decimal at `pos`.
size_t DecimalEnd(std::string_view text, size_t pos);

// An optional minus sign and 1 to 15 decimal digits, a value a double holds
// exactly: its magnitude and sign; nullopt for any other text. Most words of
// a file are such numbers, so they can skip the general conversion.
struct ShortInteger {
  int64_t Magnitude = 0;
  bool Negative = false;
};
inline std::optional<ShortInteger> MatchShortInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  const size_t first = negative ? 1 : 0;
  if (text.size() <= first || text.size() - first > 15) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return ShortInteger{value, negative};
}

// One code of a data block: a letter G, M, X, Y, I, J or D directly followed
// by a run of digits, points and signs (the run is as long as possible).
struct DataCode {
  char Letter = 0;
  std::string_view Value;
};

// Finds the next code at or after `pos`, left to right without overlap; on
// success `pos` moves past it, otherwise to the end of the text. Equivalent to
// successive matches of the pattern ([GMXYIJD])([\d\.\-+]+).
bool NextDataCode(std::string_view text, size_t& pos, DataCode& word);

enum class TokenKind : uint8_t {
  Word,           // a data word, trimmed, never empty
  Comment,        // a data word that starts with G04 (G4, G004, ...), trimmed
  ExtendedBegin,  // the "%" that opens an extended command
  ExtendedWord,   // one word inside %...%, never empty
  ExtendedEnd,    // the "%" that closes it, or the end of the input inside it
};

struct Token {
  TokenKind Kind = TokenKind::Word;
  std::string_view Text;  // Word, Comment, ExtendedWord
  int64_t Line = 0;       // the line (from 1) of the token's first character
};

// Cuts Gerber text into tokens, in one pass, in time linear in its size.
//
// Outside an extended command a data word ends at "*" or before a "%", which
// opens an extended command; a comment word (G04 ...) ends at the next "*" or
// line feed and runs on past "%". Inside an extended command words end at "*"
// only, and the next "%" closes the command. Line breaks (CR, LF) are dropped
// from the text of every word but comments, which never hold one. Words that
// come out empty are not reported. Lines are counted at line feeds.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; false at the end of the input. A token's text stays valid
  // until the next call (it may live in the lexer's scratch buffer).
  bool Next(Token& token);

 private:
  // The end of the data word at `from`; `broken` tells whether it holds a line break.
  size_t dataWordEnd(size_t from, bool& broken) const;
  std::string_view withoutLineBreaks(std::string_view raw);
  // The line of `offset`; offsets must come in increasing order.
  int64_t lineAt(size_t offset);

  std::string_view text_;
  size_t pos_ = 0;
  bool inExtended_ = false;
  std::string scratch_;
  size_t lineCounted_ = 0;  // line feeds before this offset are counted in line_
  int64_t line_ = 1;
};

}  // namespace gerber
