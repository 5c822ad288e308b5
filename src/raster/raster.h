// A bi-level raster: every pixel is opaque black or opaque white, stored as one
// bit (set for white), each row in whole 64-bit words. Rows read as bytes give
// 0 (kBlack) or 255 (kWhite). Painting outside the rectangle (0, 0)–(Width,
// Height) is ignored.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gerber/error.h"

namespace raster {

// Memory for frame-sized arrays of bytes. Arrays of kLargeBytes or more are
// mapped from the system directly, aligned to large pages; those of
// kHugeFrameBytes or more (all of them with two threads or fewer) are backed
// by large pages where the system offers them: their first touch otherwise
// costs one page fault per 4 KiB, several times the work done on the bytes.
// Below that the 4 KiB pages cost less than the large ones do now and then:
// a fresh large page took 4–9 ms to come by in one run in three on the VM
// this was measured on, where 4 KiB pages come from memory freed a moment
// ago. Smaller arrays come from the heap.
void* AllocateFrameBytes(size_t size);  // throws std::bad_alloc
void FreeFrameBytes(void* p, size_t size) noexcept;
inline constexpr size_t kLargeBytes = size_t{2} << 20;
inline constexpr size_t kHugeFrameBytes = size_t{64} << 20;

template <typename T>
struct FrameAllocator {
  using value_type = T;
  FrameAllocator() = default;
  template <typename U>
  FrameAllocator(const FrameAllocator<U>& /*other*/) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateFrameBytes(n * sizeof(T))); }
  // New elements are left as they are (resize does not clear them): a frame
  // is cleared where it is made, by several threads.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  void deallocate(T* p, size_t n) noexcept { FreeFrameBytes(p, n * sizeof(T)); }
  friend bool operator==(const FrameAllocator&, const FrameAllocator&) { return true; }
};

// A frame-sized array of bytes (a byte per pixel where a stage needs one,
// indexed x + width × y, or a file's buffers).
using FrameBytes = std::vector<uint8_t, FrameAllocator<uint8_t>>;

// Bytes of physical memory, or the largest value when the system does not say.
int64_t PhysicalMemoryBytes();

// The memory a run may use, measured at the first call: the lowest of the
// memory the system has available (MemAvailable), what the memory limit of
// the process's cgroup (and its ancestors) leaves beside its usage, and what
// the address-space and data-segment limits (RLIMIT_AS, RLIMIT_DATA) leave
// beside the process's mappings. Every memory check asks this.
int64_t MemoryLimitBytes();

// Whether `count` items of `bytesEach` bytes fit in `memoryBytes` beside
// `heldBytes` already in use, reckoned without overflow. Every "fits in
// memory" check (raster, frames of a build, the mesher's runs) asks this with
// MemoryLimitBytes().
bool FitsInMemory(uint64_t count, uint64_t bytesEach, uint64_t heldBytes, int64_t memoryBytes);

// Where a raster lies: the size of one pixel and the position of its top-left
// corner in millimetres, in the file's axes (y up, so the top row lies below
// TopMM). Every stage after the renderer reads the pixel size from here.
struct Frame {
  double PitchMM = 25.4 / 1000;
  double LeftMM = 0;
  double TopMM = 0;
  bool operator==(const Frame&) const = default;
};

// The pixels of one row of a Raster: pixel x is bit x % 64 of word x / 64,
// set for white; the bits past the row's width are clear.
using RowBits = uint64_t;
inline constexpr int64_t kRowBitsPerWord = 64;

// The words of a row of `width` >= 0 pixels.
constexpr int64_t RowWords(int64_t width) {
  return width / kRowBitsPerWord + (width % kRowBitsPerWord != 0 ? 1 : 0);
}

// Whether pixel x of a row is white.
inline bool WhiteAt(const RowBits* bits, int64_t x) {
  return ((bits[x >> 6] >> (x & 63)) & 1) != 0;
}

// The first pixel of bits[from, to) that is white (or black), or `to`.
inline int64_t NextPixel(const RowBits* bits, int64_t from, int64_t to, bool white) {
  const RowBits flip = white ? 0 : ~RowBits{0};
  while (from < to) {
    const RowBits w = (bits[from >> 6] ^ flip) >> (from & 63);
    if (w != 0) {
      return std::min(to, from + __builtin_ctzll(w));
    }
    from = (from | 63) + 1;
  }
  return to;
}
inline int64_t NextWhite(const RowBits* bits, int64_t from, int64_t to) {
  return NextPixel(bits, from, to, true);
}
inline int64_t NextBlack(const RowBits* bits, int64_t from, int64_t to) {
  return NextPixel(bits, from, to, false);
}

// The eight pixels of a byte of row bits as eight bytes, kBlack (0) or kWhite
// (255), the first pixel in the first byte.
struct PixelBytes {
  uint8_t Byte[8];
};
constexpr std::array<PixelBytes, 256> PixelBytesTable() {
  std::array<PixelBytes, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      table[v].Byte[bit] = ((v >> bit) & 1u) != 0 ? 255 : 0;
    }
  }
  return table;
}
inline constexpr std::array<PixelBytes, 256> kPixelBytes = PixelBytesTable();

// The eight pixels of bits from pixel x on (a multiple of 8), first in bit 0.
inline unsigned BitsByte(const RowBits* bits, int64_t x) {
  return static_cast<unsigned>(bits[x >> 6] >> (x & 63)) & 0xFFu;
}

// Writes the n pixels of bits from pixel `from` on (a multiple of 8) to
// out[0, n) as bytes, kBlack or kWhite.
inline void ExpandBits(const RowBits* bits, int64_t from, int64_t n, uint8_t* out) {
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(out + i, kPixelBytes[BitsByte(bits, from + i)].Byte, 8);
  }
  if (i < n) {
    std::memcpy(out + i, kPixelBytes[BitsByte(bits, from + i)].Byte, static_cast<size_t>(n - i));
  }
}

class Raster {
 public:
  static constexpr uint8_t kBlack = 0;
  static constexpr uint8_t kWhite = 255;

  Raster() = default;  // an empty raster, 0 × 0
  Raster(Raster&&) noexcept = default;
  Raster& operator=(Raster&&) noexcept = default;
  Raster(const Raster&) = delete;  // a frame is too large to copy by accident
  Raster& operator=(const Raster&) = delete;

  // An all-black raster, or an error naming the requested size when it cannot
  // be made (negative or oversized dimensions, not enough memory).
  static gerber::Expected<Raster> Create(int64_t width, int64_t height);
  // The same in the memory of `spare` when it holds enough (a raster made
  // again and again, a window at a time, then costs no fresh pages).
  static gerber::Expected<Raster> Create(int64_t width, int64_t height, Raster&& spare);

  // Why a raster of width × height pixels cannot be made (a negative size, a
  // pixel count beyond 64 bits, more bytes than MemoryLimitBytes()), or
  // nothing when it can be attempted.
  static std::optional<std::string> SizeProblem(int64_t width, int64_t height);

  // The bytes a raster of width × height pixels holds (its rows in whole
  // words); the size must be one SizeProblem accepts.
  static uint64_t BytesFor(int64_t width, int64_t height);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  uint64_t Bytes() const { return BytesFor(width_, height_); }

  // The frame the renderer painted in; a raster made by Create has the
  // default one.
  const Frame& Placement() const { return frame_; }
  void Place(const Frame& frame) { frame_ = frame; }

  // Unchecked access to row y: WordsPerRow() words of row bits.
  int64_t WordsPerRow() const { return stride_; }
  RowBits* Bits(int64_t y) { return words_.data() + y * stride_; }
  const RowBits* Bits(int64_t y) const { return words_.data() + y * stride_; }

  // Row y as Width() bytes, kBlack or kWhite, into out.
  void ReadRow(int64_t y, uint8_t* out) const { ExpandBits(Bits(y), 0, width_, out); }
  // Sets row y from Width() bytes: any byte but kBlack is white.
  void WriteRow(int64_t y, const uint8_t* in);

  // Whether any pixel is white.
  bool AnyWhite() const;

  bool IsWhite(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && WhiteAt(Bits(y), x);
  }

  void SetPixel(int64_t x, int64_t y, uint8_t value = kWhite) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
      PaintSpan(y, x, x + 1, value != kBlack);
    }
  }
  // Half-open span [x0, x1) of row y, clipped to the raster; any value but
  // kBlack paints white.
  void FillSpan(int64_t y, int64_t x0, int64_t x1, uint8_t value = kWhite);
  // Half-open rectangle from (x0, y0) to (x1, y1), normalised, clipped to the raster.
  void FillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value = kWhite);
  // Turns black pixels of [x0, x1) of row y white and white ones black, clipped.
  void InvertSpan(int64_t y, int64_t x0, int64_t x1);

  // Unchecked: paints [x0, x1) of row y, 0 <= x0 < x1 <= Width(), white or black.
  void PaintSpan(int64_t y, int64_t x0, int64_t x1, bool white) {
    forSpanWords(y, x0, x1, [white](RowBits& word, RowBits mask) {
      word = white ? word | mask : word & ~mask;
    });
  }

 private:
  // Calls apply(word, mask) for each word of row y that [x0, x1) covers, 0 <=
  // x0 < x1 <= Width(), with the mask of its bits within the span.
  template <typename Apply>
  void forSpanWords(int64_t y, int64_t x0, int64_t x1, Apply apply) {
    RowBits* row = Bits(y);
    const int64_t first = x0 >> 6;
    const int64_t last = (x1 - 1) >> 6;
    const RowBits head = ~RowBits{0} << (x0 & 63);
    const RowBits tail = ~RowBits{0} >> (63 - ((x1 - 1) & 63));
    if (first == last) {
      apply(row[first], head & tail);
      return;
    }
    apply(row[first], head);
    for (int64_t i = first + 1; i < last; ++i) {
      apply(row[i], ~RowBits{0});
    }
    apply(row[last], tail);
  }

  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t stride_ = 0;  // words per row
  Frame frame_;
  std::vector<RowBits, FrameAllocator<RowBits>> words_;
};

}  // namespace raster
