#include "gerber/quote.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace gerber {
namespace {

// Decodes the UTF-8 sequence at the start of `s` into `rune`. Returns its
// length, or 0 for a byte that does not start a valid sequence (overlong
// forms, surrogates and values beyond U+10FFFF included).
size_t decodeRune(std::string_view s, char32_t& rune) {
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    low = b0 == 0xE0 ? 0xA0 : 0x80;
    high = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    low = b0 == 0xF0 ? 0x90 : 0x80;
    high = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  const std::array<unsigned char, 5> leadMask = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t value = b0 & leadMask[length];
  for (size_t i = 1; i < length; ++i) {
    value = (value << 6) | (byte(i) & 0x3F);
  }
  rune = value;
  return length;
}

// Characters shown as escapes because they print nothing visible: controls,
// spaces other than the ASCII space, separators, format characters, private
// use and noncharacters. Unassigned code points are shown as they are.
bool isPrintable(char32_t r) {
  struct Span {
    char32_t First;
    char32_t Last;
  };
  static constexpr std::array<Span, 28> kHidden = {{
      {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
      {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  }};
  if ((r & 0xFFFE) == 0xFFFE) {
    return false;  // the noncharacters at the end of every plane
  }
  return std::none_of(kHidden.begin(), kHidden.end(),
                      [r](const Span& s) { return r >= s.First && r <= s.Last; });
}

void appendHex(std::string& out, uint32_t value, int digits) {
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHex[(value >> shift) & 0xF]);
  }
}

// The length of the control character at the start of `s` (a C0 byte, DEL,
// or a C1 character in UTF-8), or 0.
size_t controlLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x20 || b0 == 0x7F) {
    return 1;
  }
  if (b0 == 0xC2 && s.size() > 1) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return b1 >= 0x80 && b1 <= 0x9F ? 2 : 0;
  }
  return 0;
}

bool hasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (controlLength(s.substr(i)) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ShownName(std::string_view name) {
  return hasControl(name) ? Quote(name) : std::string(name);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t rune = 0;
    // A byte that starts no valid UTF-8 sequence (a raw C1 byte among them)
    // is escaped as well.
    const size_t length = decodeRune(text, rune);
    const size_t n = length == 0 ? 1 : controlLength(text);
    if (n == 0) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    // Quote's escape of the one character, without its quotes.
    const std::string quoted = Quote(text.substr(0, n));
    out.append(quoted, 1, quoted.size() - 2);
    text.remove_prefix(n);
  }
  return out;
}

std::string WithoutControlBytes(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const size_t n = controlLength(name);
    if (n == 0) {
      out.push_back(name[0]);
    }
    name.remove_prefix(std::max<size_t>(n, 1));
  }
  return out;
}

std::string PathWithoutControlBytes(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(0, base)) + WithoutControlBytes(path.substr(base));
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t rune = 0;
    const size_t length = decodeRune(text, rune);
    if (length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (rune == '"' || rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(rune));
    } else if (isPrintable(rune)) {
      out.append(text.substr(0, length));
    } else {
      switch (rune) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (rune < 0x20 || rune == 0x7F) {
            out += "\\x";
            appendHex(out, rune, 2);
          } else if (rune < 0x10000) {
            out += "\\u";
            appendHex(out, rune, 4);
          } else {
            out += "\\U";
            appendHex(out, rune, 8);
          }
      }
    }
    text.remove_prefix(length);
  }
  out.push_back('"');
  return out;
}

}  // namespace gerber
