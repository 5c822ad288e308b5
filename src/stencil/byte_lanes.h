// Eight one-byte pixels handled at once as the lanes of a 64-bit word. Every
// helper works lane by lane, without carries between lanes, so the result is
// the same whatever the machine's byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace stencil::lanes {

using Word = uint64_t;
inline constexpr Word kOnes = 0x0101010101010101ULL;
inline constexpr Word kHighs = 0x8080808080808080ULL;
inline constexpr Word kLows = 0x7F7F7F7F7F7F7F7FULL;

constexpr Word Broadcast(uint8_t v) {
  return kOnes * v;
}

inline Word Load(const uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline void Store(uint8_t* p, Word w) {
  std::memcpy(p, &w, sizeof w);
}

// 0xFF in every lane whose top bit is set, 0x00 in the others.
constexpr Word SpreadHigh(Word w) {
  return ((w & kHighs) >> 7) * 0xFF;
}

// 0xFF where a >= b; every lane of a and b at most 127.
constexpr Word AtLeast(Word a, Word b) {
  return SpreadHigh((a | kHighs) - b);
}

// The smaller of a and b in every lane; every lane at most 127.
constexpr Word Min(Word a, Word b) {
  const Word bSmaller = AtLeast(a, b);
  return (b & bSmaller) | (a & ~bSmaller);
}

// 0xFF where the lane is 0; any lane values.
constexpr Word ZeroLanes(Word w) {
  return SpreadHigh(~(((w & kLows) + kLows) | w));
}

// 0xFF where the lane is at most `limit` (at most 127); any lane values.
constexpr Word AtMost(Word w, uint8_t limit) {
  return AtLeast(Broadcast(limit), w & kLows) & ~SpreadHigh(w);
}

// Index of the first byte in [from, to) equal to `value`, or `to`.
inline int64_t FindByte(const uint8_t* row, int64_t from, int64_t to, uint8_t value) {
  const Word pattern = Broadcast(value);
  while (from + 8 <= to && lanes::ZeroLanes(Load(row + from) ^ pattern) == 0) {
    from += 8;
  }
  while (from < to && row[from] != value) {
    ++from;
  }
  return from;
}

// Index of the first byte in [from, to) not equal to `value`, or `to`.
inline int64_t SkipByte(const uint8_t* row, int64_t from, int64_t to, uint8_t value) {
  const Word pattern = Broadcast(value);
  while (from + 8 <= to && Load(row + from) == pattern) {
    from += 8;
  }
  while (from < to && row[from] == value) {
    ++from;
  }
  return from;
}

// The smallest start <= from with every byte of [start, from) equal to `value`.
inline int64_t SkipByteLeft(const uint8_t* row, int64_t from, uint8_t value) {
  const Word pattern = Broadcast(value);
  while (from >= 8 && Load(row + from - 8) == pattern) {
    from -= 8;
  }
  while (from > 0 && row[from - 1] == value) {
    --from;
  }
  return from;
}

}  // namespace stencil::lanes
