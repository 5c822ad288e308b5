// The floor of a run on a board: making its frames as the tool makes them
// (two rasters, a bit per pixel, cleared; the masks, two bits per pixel,
// written once on every thread), and writing a model file of the same size
// as the tool writes it (the replaced file's cached pages released beside the work, 512 KiB
// pieces under a temporary name, flushed, renamed over the target). Nothing
// is read or computed; bench/run_bench.py --floor sets the tool against it.
//
//   write_floor WIDTH HEIGHT BYTES TARGET
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/output_file.h"
#include "raster/parallel.h"
#include "raster/raster.h"
#include "stencil/masks.h"

namespace {

std::optional<int64_t> positive(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v <= 0) {
    return std::nullopt;
  }
  return v;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "write_floor: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int64_t> w = argc == 5 ? positive(argv[1]) : std::nullopt;
  const std::optional<int64_t> h = argc == 5 ? positive(argv[2]) : std::nullopt;
  const std::optional<int64_t> bytes = argc == 5 ? positive(argv[3]) : std::nullopt;
  if (!w || !h || !bytes) {
    std::fprintf(stderr, "usage: write_floor WIDTH HEIGHT BYTES TARGET\n");
    return 2;
  }
  const std::string target = argv[4];
  std::jthread released = output::ReleaseReplacedFiles({target}, raster::ThreadCount() > 1);
  const gerber::Expected<raster::Raster> paste = raster::Raster::Create(*w, *h);
  const gerber::Expected<raster::Raster> outline = raster::Raster::Create(*w, *h);
  if (!paste || !outline) {
    return fail((paste ? outline : paste).error().Message);
  }
  const int64_t stride = stencil::BoardMasks::RowWords(*w);
  decltype(stencil::BoardMasks::Cells) masks(static_cast<size_t>(stride * *h));
  const int64_t bands = raster::BlockCount(*h, 64);
  raster::ParallelFor(bands, [&](int64_t b) {
    const int64_t y0 = raster::BlockStart(*h, bands, b);
    const int64_t y1 = raster::BlockStart(*h, bands, b + 1);
    std::memset(masks.data() + y0 * stride, 0x55,
                static_cast<size_t>((y1 - y0) * stride) * sizeof(stencil::BoardMasks::Word));
  });
  gerber::Expected<output::OutputFile> file = output::OutputFile::Create(target);
  if (!file) {
    return fail(file.error().Message);
  }
  constexpr int64_t kPiece = int64_t{1} << 19;
  const std::vector<uint8_t> piece(static_cast<size_t>(kPiece), 0x5A);
  for (int64_t at = 0; at < *bytes; at += kPiece) {
    const int64_t n = std::min(kPiece, *bytes - at);
    if (const std::optional<gerber::Error> err =
            file.value().Write(piece.data(), static_cast<size_t>(n))) {
      return fail(err->Message);
    }
  }
  if (released.joinable()) {
    released.join();
  }
  if (const std::optional<gerber::Error> err = file.value().Publish()) {
    return fail(err->Message);
  }
  return 0;
}
