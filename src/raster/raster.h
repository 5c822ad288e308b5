// A bi-level raster: every pixel is opaque black or opaque white, stored as one
// byte (0 or 255). Reads through At() give the 16-bit channels of the RGBA
// picture it stands for (byte value × 257). Painting outside the rectangle
// (0, 0)–(Width, Height) is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gerber/error.h"

namespace gerber {

// Memory for frame-sized arrays of bytes. Arrays of kLargeBytes or more are
// mapped from the system directly, aligned to and backed by large pages where
// it offers them: the first touch of a fresh frame otherwise costs one page
// fault per 4 KiB, several times the work done on the bytes. Smaller arrays
// come from the heap.
void* AllocateFrameBytes(size_t size);  // throws std::bad_alloc
void FreeFrameBytes(void* p, size_t size) noexcept;
inline constexpr size_t kLargeBytes = size_t{2} << 20;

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

// One byte per pixel of a frame, indexed x + width × y.
using FrameBytes = std::vector<uint8_t, FrameAllocator<uint8_t>>;

// Bytes of physical memory, or the largest value when the system does not say.
int64_t PhysicalMemoryBytes();

// The memory a run may use: the lowest of physical memory, the address-space
// and data-segment limits (RLIMIT_AS, RLIMIT_DATA) and the memory limit of the
// process's cgroup (and its ancestors). Every memory check asks this.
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
  static Expected<Raster> Create(int64_t width, int64_t height);

  // Why a raster of width × height pixels cannot be made (a negative size, a
  // pixel count beyond 64 bits, more bytes than MemoryLimitBytes()), or
  // nothing when it can be attempted.
  static std::optional<std::string> SizeProblem(int64_t width, int64_t height);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // The frame the renderer painted in; a raster made by Create has the
  // default one.
  const Frame& Placement() const { return frame_; }
  void Place(const Frame& frame) { frame_ = frame; }

  // Unchecked access to row y: Width() bytes, each kBlack or kWhite.
  uint8_t* Row(int64_t y) { return pixels_.data() + y * width_; }
  const uint8_t* Row(int64_t y) const { return pixels_.data() + y * width_; }

  // Hands over the pixel bytes (Width() × Height(), row after row) for reuse;
  // the raster is left empty.
  FrameBytes TakeBytes() &&;

  bool IsWhite(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && Row(y)[x] != kBlack;
  }

  void SetPixel(int64_t x, int64_t y, uint8_t value = kWhite) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
      Row(y)[x] = value;
    }
  }
  // Half-open span [x0, x1) of row y, clipped to the raster.
  void FillSpan(int64_t y, int64_t x0, int64_t x1, uint8_t value = kWhite);
  // Half-open rectangle from (x0, y0) to (x1, y1), normalised, clipped to the raster.
  void FillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value = kWhite);

 private:
  int64_t width_ = 0;
  int64_t height_ = 0;
  Frame frame_;
  FrameBytes pixels_;
};

}  // namespace gerber
