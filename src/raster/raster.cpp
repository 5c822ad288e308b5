#include "raster/raster.h"

#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "raster/parallel.h"

namespace raster {

int64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return std::numeric_limits<int64_t>::max();
  }
  // Dividing instead of multiplying finds an overflow before it can happen.
  if (pages > std::numeric_limits<int64_t>::max() / pageSize) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(pages) * pageSize;
}

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The number in a cgroup limit file ("max" or a missing file: no limit).
int64_t cgroupLimitFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  // Only pure digits go on to stoull, which by itself would accept a minus sign or trailing
  // letters.
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return kNoLimit;
  }
  try {
    const unsigned long long v = std::stoull(text);
    return v > static_cast<unsigned long long>(kNoLimit) ? kNoLimit : static_cast<int64_t>(v);
  } catch (const std::exception&) {
    // More digits than 64 bits can hold make stoull throw; so large a limit binds nothing.
    return kNoLimit;
  }
}

// The number after "`key` " in a memory.stat file, or 0.
int64_t statField(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string name;
  int64_t value = 0;
  while (in >> name >> value) {
    if (name == key) {
      return value;
    }
  }
  return 0;
}

// The files of one cgroup hierarchy's memory controller.
struct CgroupFiles {
  const char* Mount;
  const char* Limit;
  const char* Usage;
  const char* Cache;  // the page cache in memory.stat, which the kernel reclaims first
};

// What the limit of the cgroup at `path` and of each of its ancestors (which
// bound it too) leaves beside its usage less its page cache: the lowest.
int64_t cgroupLeftAlong(const CgroupFiles& files, std::string path) {
  int64_t lowest = kNoLimit;
  for (;;) {
    const std::string dir = std::string(files.Mount) + (path == "/" ? "" : path) + "/";
    const int64_t limit = cgroupLimitFile(dir + files.Limit);
    if (limit != kNoLimit) {
      const int64_t usage = cgroupLimitFile(dir + files.Usage);
      const int64_t used =
          usage == kNoLimit ? 0 : usage - statField(dir + "memory.stat", files.Cache);
      lowest = std::min(lowest, limit - std::min(limit, std::max<int64_t>(used, 0)));
    }
    if (path.empty() || path == "/") {
      return lowest;
    }
    path.erase(path.rfind('/'));
    if (path.empty()) {
      path = "/";
    }
  }
}

// What the memory limit of this process's cgroup leaves: memory.max under
// cgroup v2, memory.limit_in_bytes under v1 (as /proc/self/cgroup names them).
int64_t cgroupMemoryLeft() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  int64_t lowest = kNoLimit;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      lowest = std::min(
          lowest,
          cgroupLeftAlong({"/sys/fs/cgroup", "memory.max", "memory.current", "file"}, path));
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      lowest = std::min(lowest, cgroupLeftAlong({"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                                 "memory.usage_in_bytes", "total_cache"},
                                                path));
    }
  }
  return lowest;
}

int64_t resourceLimit(int resource) {
  struct rlimit rl {};
  // This is the soft limit, the one the kernel enforces. Unlimited, unreadable or too large values
  // become kNoLimit, which drops out of a minimum.
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
      rl.rlim_cur > static_cast<rlim_t>(kNoLimit)) {
    return kNoLimit;
  }
  return static_cast<int64_t>(rl.rlim_cur);
}

// The number after `key` (a line's start) in a file of "Key: value kB"
// lines, such as /proc/meminfo and /proc/self/status, in bytes; -1 when the
// file or the line is missing.
int64_t kibibytesField(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) {
      try {
        return std::stoll(line.substr(key.size())) * 1024;
      } catch (const std::exception&) {
        return -1;
      }
    }
  }
  return -1;
}

// What `limit` leaves beside `used` (both in bytes; kNoLimit: no limit).
int64_t leftOf(int64_t limit, int64_t used) {
  if (limit == kNoLimit) {
    return kNoLimit;
  }
  return limit - std::min(limit, std::max<int64_t>(used, 0));
}

// The memory the process may still take when first asked: the lowest of what
// the system has available (MemAvailable, physical memory where the kernel
// does not say), what the cgroup limit leaves, and what the address-space and
// data limits leave beside the mappings held now. Helper threads' stacks
// that are yet to start are not counted: the pool starts as many as fit.
int64_t measureMemoryLimit() {
  int64_t available = kibibytesField("/proc/meminfo", "MemAvailable:");
  if (available < 0) {
    available = PhysicalMemoryBytes();
  }
  const int64_t mapped = kibibytesField("/proc/self/status", "VmSize:");
  const int64_t data = kibibytesField("/proc/self/status", "VmData:");
  return std::min({available, cgroupMemoryLeft(), leftOf(resourceLimit(RLIMIT_AS), mapped),
                   leftOf(resourceLimit(RLIMIT_DATA), data)});
}

}  // namespace

int64_t MemoryLimitBytes() {
  // Measured once, at the first check: what a run may use from there on does
  // not grow, and each check counts what the run holds itself.
  static const int64_t limit = measureMemoryLimit();
  return limit;
}

bool FitsInMemory(uint64_t count, uint64_t bytesEach, uint64_t heldBytes, int64_t memoryBytes) {
  const uint64_t memory = memoryBytes > 0 ? static_cast<uint64_t>(memoryBytes) : 0;
  // Held bytes are capped at the total, so the subtraction stops at 0 instead of wrapping. With
  // 100 bytes, 40 held and 7 per item, 60 are free and 8 items fit.
  const uint64_t free = memory - std::min(heldBytes, memory);
  return bytesEach == 0 || count <= free / bytesEach;
}

namespace {

// `size` rounded up to whole large pages.
size_t largePages(size_t size) {
  return (size + kLargeBytes - 1) / kLargeBytes * kLargeBytes;
}

#if defined(__linux__)
// Mappings below kHugeFrameBytes that the process freed, kept for the next
// frame of the same mapped length: it finds its pages faulted in already (a
// fault each otherwise), and a frame freed at the end of a run goes with the
// process instead of being unmapped on the way out (a millisecond for a
// medium board's frames). At most kKeptBytes in all. The memory is handed
// out as it was left: every frame is written before it is read.
constexpr size_t kKeptBytes = size_t{32} << 20;
struct Kept {
  void* Base = nullptr;
  size_t Length = 0;
};
std::mutex gKeptMutex;
std::array<Kept, 8> gKept;  // Base null: a free entry
size_t gKeptTotal = 0;

void* takeKept(size_t length) {
  const std::lock_guard<std::mutex> lock(gKeptMutex);
  for (Kept& k : gKept) {
    if (k.Base != nullptr && k.Length == length) {
      gKeptTotal -= length;
      return std::exchange(k.Base, nullptr);
    }
  }
  return nullptr;
}

bool keep(void* p, size_t length) {
  const std::lock_guard<std::mutex> lock(gKeptMutex);
  if (gKeptTotal + length > kKeptBytes) {
    return false;
  }
  for (Kept& k : gKept) {
    if (k.Base == nullptr) {
      k = Kept{p, length};
      gKeptTotal += length;
      return true;
    }
  }
  return false;
}
#endif

}  // namespace

#if defined(__linux__)
void* AllocateFrameBytes(size_t size) {
  if (size < kLargeBytes) {
    return ::operator new(size);
  }
  // Large pages need an aligned range: map one page more than needed and
  // return the parts before and after the aligned whole pages.
  const size_t length = largePages(size);
  if (length > std::numeric_limits<size_t>::max() - kLargeBytes) {
    throw std::bad_alloc();
  }
  if (length < kHugeFrameBytes) {
    if (void* kept = takeKept(length)) {
      return kept;
    }
  }
  void* mapped = ::mmap(nullptr, length + kLargeBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  auto* const base = static_cast<uint8_t*>(mapped);
  const size_t head = (kLargeBytes - reinterpret_cast<uintptr_t>(base) % kLargeBytes) % kLargeBytes;
  if (head > 0) {
    ::munmap(base, head);
  }
  if (head < kLargeBytes) {
    ::munmap(base + head + length, kLargeBytes - head);
  }
#if defined(MADV_HUGEPAGE)
  // With one or two threads to share them, the faults of 4 KiB pages cost
  // more than the large pages' stalls (medium on two cores: 33 against 36 ms).
  if (size >= kHugeFrameBytes || ThreadCount() <= 2) {
    ::madvise(base + head, length, MADV_HUGEPAGE);
  }
#endif
  return base + head;
}

void FreeFrameBytes(void* p, size_t size) noexcept {
  if (size < kLargeBytes) {
    ::operator delete(p);
    return;
  }
  const size_t length = largePages(size);
  if (length >= kHugeFrameBytes || !keep(p, length)) {
    ::munmap(p, length);
  }
}
#else
void* AllocateFrameBytes(size_t size) {
  return ::operator new(size);
}

void FreeFrameBytes(void* p, size_t /*size*/) noexcept {
  ::operator delete(p);
}
#endif

std::optional<std::string> Raster::SizeProblem(int64_t width, int64_t height) {
  if (width < 0 || height < 0) {
    return "the size is negative";
  }
  if (width == 0 || height == 0) {
    return std::nullopt;
  }
  // Guard the product before computing it.
  constexpr int64_t kMaxPixels = std::numeric_limits<int64_t>::max() / 2;
  if (height > kMaxPixels / width) {
    return "too many pixels";
  }
  const int64_t memory = MemoryLimitBytes();
  const auto rowBytes = static_cast<uint64_t>(RowWords(width)) * sizeof(RowBits);
  if (!FitsInMemory(static_cast<uint64_t>(height), rowBytes, 0, memory)) {
    return "more than the " + std::to_string(memory / (1024 * 1024)) + " MiB of memory available";
  }
  return std::nullopt;
}

uint64_t Raster::BytesFor(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    return 0;
  }
  return static_cast<uint64_t>(height) * static_cast<uint64_t>(RowWords(width)) * sizeof(RowBits);
}

gerber::Expected<Raster> Raster::Create(int64_t width, int64_t height) {
  auto sizeText = [&] {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
  };
  if (auto problem = SizeProblem(width, height)) {
    return gerber::Error{"cannot make a raster of " + sizeText() + ": " + *problem};
  }
  Raster r;
  r.width_ = width;
  r.height_ = height;
  r.stride_ = RowWords(width);
  const uint64_t bytes = BytesFor(width, height);
  if (bytes > 0) {
    const auto count = static_cast<size_t>(bytes / sizeof(RowBits));
    try {
      // Each first touch of a page costs a fault in which the kernel clears
      // it: the frame is cleared in pieces side by side, of large pages where
      // it has them.
      const uint64_t piece = bytes >= kHugeFrameBytes ? kLargeBytes : uint64_t{256} << 10;
      if (bytes < 2 * piece || ThreadCount() <= 1) {
        r.words_.assign(count, 0);
      } else {
        r.words_.resize(count);
        auto* const base = reinterpret_cast<unsigned char*>(r.words_.data());
        const auto pieces = static_cast<int64_t>((bytes + piece - 1) / piece);
        const int64_t blocks = BlockCount(pieces, bytes >= kHugeFrameBytes ? 2 : 1);
        ParallelFor(blocks, [&](int64_t b) {
          const uint64_t from = static_cast<uint64_t>(BlockStart(pieces, blocks, b)) * piece;
          const uint64_t to =
              std::min(static_cast<uint64_t>(BlockStart(pieces, blocks, b + 1)) * piece, bytes);
          std::memset(base + from, 0, static_cast<size_t>(to - from));
        });
      }
    } catch (const std::bad_alloc&) {
      return gerber::Error{"cannot make a raster of " + sizeText() + ": not enough memory"};
    }
  }
  return r;
}

gerber::Expected<Raster> Raster::Create(int64_t width, int64_t height, Raster&& spare) {
  if (SizeProblem(width, height) ||
      spare.words_.capacity() * sizeof(RowBits) < BytesFor(width, height)) {
    return Create(width, height);
  }
  Raster r;
  r.width_ = width;
  r.height_ = height;
  r.stride_ = RowWords(width);
  r.words_ = std::move(spare.words_);
  // Within the capacity: neither allocates nor throws.
  r.words_.assign(static_cast<size_t>(BytesFor(width, height) / sizeof(RowBits)), 0);
  spare = Raster();
  return r;
}

void Raster::WriteRow(int64_t y, const uint8_t* in) {
  RowBits* row = Bits(y);
  for (int64_t i = 0; i < stride_; ++i) {
    const int64_t x0 = i * kRowBitsPerWord;
    const int64_t n = std::min(kRowBitsPerWord, width_ - x0);
    RowBits word = 0;
    for (int64_t b = 0; b < n; ++b) {
      word |= static_cast<RowBits>(in[x0 + b] != kBlack ? 1 : 0) << b;
    }
    row[i] = word;
  }
}

bool Raster::AnyWhite() const {
  // The bits past each row's width are clear: one search over all the words.
  return std::any_of(words_.begin(), words_.end(), [](RowBits w) { return w != 0; });
}

void Raster::FillSpan(int64_t y, int64_t x0, int64_t x1, uint8_t value) {
  if (y < 0 || y >= height_) {
    return;
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, width_);
  if (x0 >= x1) {
    return;
  }
  PaintSpan(y, x0, x1, value != kBlack);
}

void Raster::FillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value) {
  if (x0 > x1) {
    std::swap(x0, x1);
  }
  if (y0 > y1) {
    std::swap(y0, y1);
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, width_);
  y0 = std::max<int64_t>(y0, 0);
  y1 = std::min<int64_t>(y1, height_);
  if (x0 >= x1) {
    return;
  }
  for (int64_t y = y0; y < y1; ++y) {
    PaintSpan(y, x0, x1, value != kBlack);
  }
}

void Raster::InvertSpan(int64_t y, int64_t x0, int64_t x1) {
  if (y < 0 || y >= height_) {
    return;
  }
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, width_);
  if (x0 < x1) {
    forSpanWords(y, x0, x1, [](RowBits& word, RowBits mask) { word ^= mask; });
  }
}

}  // namespace raster
