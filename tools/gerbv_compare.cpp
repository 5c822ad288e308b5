// gerbv_compare: compares two renderings of one Gerber file, a reference (gerbv's
// PNG export) and a test image (ferrocastanide's -keep-png output), made at the
// same DPI (or the reference at --oversample=K times it) but in different frames.
//
//   gerbv_compare [options] reference.png test.png
//   gerbv_compare --size image.png          prints "width height"
//   gerbv_compare --stats image.png         size, painted pixel count and box
//
// Both images are binarised (a pixel is painted when its brightest channel is
// at least the threshold; transparent pixels count as black), then the test
// image is aligned on the reference: searches start where the centres of the
// two frames coincide and where the centres of the two painted boxes do, and
// try every integer offset within the window (coarse to fine when it is wide),
// keeping the one with the largest overlap of painted pixels.
//
// With --oversample=K the reference was rendered at K times the test's DPI; it
// is reduced to one sample per K x K block, the pixel nearest the block's
// centre in the test's pixel grid: every sampling phase of the block is tried
// about the alignment of the middle one, keeping the largest overlap. So the
// reference is judged at the test's pixel centres, and a renderer that rounds
// sizes to whole pixels is off by at most 1/(2K) pixel per edge.
// At that offset it prints one line:
//
//   iou          painted intersection over painted union
//   displacement (test area - reference area) / reference boundary length, in
//                pixels: how far the test's edges lie outside (+) or inside (-)
//                the reference's on average; the boundary length counts the
//                pixel sides between a painted and an unpainted pixel
//   far          mismatched pixels more than one pixel (--far-band) from the
//                paint of the image that leaves them unpainted (no painted
//                pixel in their 3 x 3 neighbourhood there), with their share of
//                the painted union and their bounding box
//   offset       where the test image's pixel (0, 0) lands in the reference
//
// Exit status: 0, or 1 with --check when far_share > max-far-share or both
// iou < min-iou and |displacement| > max-displacement; 2 on a usage or file
// error.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Image {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint8_t> Painted;  // one byte per pixel, 0 or 1, row-major

  uint8_t At(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < Width && y < Height ? Painted[y * Width + x] : 0;
  }
};

struct Box {
  int64_t MinX = 0, MinY = 0, MaxX = -1, MaxY = -1;  // inclusive; empty when MaxX < MinX
  bool Empty() const { return MaxX < MinX; }
  // Grows the box to hold pixel (x, y).
  void Add(int64_t x, int64_t y) {
    if (Empty()) {
      *this = Box{x, y, x, y};
      return;
    }
    MinX = std::min(MinX, x);
    MaxX = std::max(MaxX, x);
    MinY = std::min(MinY, y);
    MaxY = std::max(MaxY, y);
  }
};

// Reads `path` as 8-bit RGB composed on black; nullopt and a message on failure.
std::optional<Image> ReadPng(const std::string& path, int threshold, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    error = path + ": " + png.message;
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png), 0);  // zeroed: alpha composes onto black
  if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) == 0) {
    error = path + ": " + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  Image image;
  image.Width = png.width;
  image.Height = png.height;
  image.Painted.resize(static_cast<size_t>(image.Width * image.Height));
  for (size_t i = 0; i < image.Painted.size(); ++i) {
    const uint8_t brightest = std::max({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    image.Painted[i] = brightest >= threshold ? 1 : 0;
  }
  return image;
}

Box PaintedBox(const Image& image) {
  Box box;
  for (int64_t y = 0; y < image.Height; ++y) {
    for (int64_t x = 0; x < image.Width; ++x) {
      if (image.Painted[y * image.Width + x] != 0) {
        box.Add(x, y);
      }
    }
  }
  return box;
}

// One sample per k x k block of `fine`: pixel (k x + px, k y + py).
Image Reduce(const Image& fine, int64_t k, int64_t px, int64_t py) {
  Image out;
  out.Width = (fine.Width - px + k - 1) / k;
  out.Height = (fine.Height - py + k - 1) / k;
  out.Width = std::max<int64_t>(out.Width, 0);
  out.Height = std::max<int64_t>(out.Height, 0);
  out.Painted.resize(static_cast<size_t>(out.Width * out.Height));
  for (int64_t y = 0; y < out.Height; ++y) {
    for (int64_t x = 0; x < out.Width; ++x) {
      out.Painted[y * out.Width + x] = fine.At(k * x + px, k * y + py);
    }
  }
  return out;
}

// Rows of 64-pixel words, bit x % 64 of word x / 64 standing for column x.
struct Bits {
  int64_t Words = 0;
  int64_t Rows = 0;
  std::vector<uint64_t> Data;
  uint64_t* Row(int64_t y) { return Data.data() + y * Words; }
  const uint64_t* Row(int64_t y) const { return Data.data() + y * Words; }
};

Bits Pack(const Image& image) {
  Bits bits{(image.Width + 63) / 64, image.Height, {}};
  bits.Data.assign(static_cast<size_t>(bits.Words * bits.Rows), 0);
  for (int64_t y = 0; y < image.Height; ++y) {
    uint64_t* row = bits.Row(y);
    for (int64_t x = 0; x < image.Width; ++x) {
      if (image.Painted[y * image.Width + x] != 0) {
        row[x / 64] |= uint64_t{1} << (x % 64);
      }
    }
  }
  return bits;
}

// dst column j = src column j - shift, for the `dstWords` words of dst; columns
// outside src read as 0, bits at or past `dstWidth` are cleared.
void ShiftRow(const uint64_t* src, int64_t srcWords, int64_t shift, uint64_t* dst, int64_t dstWords,
              int64_t dstWidth) {
  const int64_t q = shift >= 0 ? shift / 64 : -((-shift + 63) / 64);
  const int r = static_cast<int>(shift - 64 * q);  // 0..63
  auto word = [&](int64_t i) { return i >= 0 && i < srcWords ? src[i] : uint64_t{0}; };
  for (int64_t k = 0; k < dstWords; ++k) {
    const int64_t i = k - q;
    uint64_t value = word(i) << r;
    if (r != 0) {
      value |= word(i - 1) >> (64 - r);
    }
    dst[k] = value;
  }
  const int64_t tail = dstWidth % 64;
  if (tail != 0 && dstWords > 0) {
    dst[dstWords - 1] &= (uint64_t{1} << tail) - 1;
  }
}

struct Alignment {
  int64_t Dx = 0;
  int64_t Dy = 0;
  bool AtWindowEdge = false;
  int64_t Overlap = 0;  // painted pixels in common, from the full-resolution search
};

// The best-scoring offset of a search within `window` of (dx0, dy0); ties go
// to the offset closest to (dx0, dy0). Scores are never negative.
template <typename Score>
class BestOffset {
 public:
  BestOffset(int64_t dx0, int64_t dy0, int64_t window) : dx0_(dx0), dy0_(dy0), window_(window) {}

  void Offer(int64_t dx, int64_t dy, Score score) {
    const int64_t distance = std::abs(dx - dx0_) + std::abs(dy - dy0_);
    if (score > score_ || (score == score_ && distance < distance_)) {
      score_ = score;
      distance_ = distance;
      best_.Dx = dx;
      best_.Dy = dy;
    }
  }

  Score BestScore() const { return score_; }

  Alignment Result() const {
    Alignment at = best_;
    at.AtWindowEdge =
        window_ > 0 && (std::abs(at.Dx - dx0_) == window_ || std::abs(at.Dy - dy0_) == window_);
    return at;
  }

 private:
  int64_t dx0_, dy0_, window_;
  Alignment best_{dx0_, dy0_, false};
  Score score_ = -1;
  int64_t distance_ = 0;
};

// The offset within `window` of (dx0, dy0) that maximises the painted overlap at
// full resolution; ties go to the offset closest to (dx0, dy0).
Alignment AlignPixels(const Image& ref, const Image& test, int64_t dx0, int64_t dy0,
                      int64_t window) {
  const Bits refBits = Pack(ref);
  const Bits testBits = Pack(test);
  Bits shifted{refBits.Words, test.Height, {}};
  shifted.Data.resize(static_cast<size_t>(shifted.Words * shifted.Rows));
  BestOffset<int64_t> best(dx0, dy0, window);
  for (int64_t dx = dx0 - window; dx <= dx0 + window; ++dx) {
    for (int64_t y = 0; y < test.Height; ++y) {
      ShiftRow(testBits.Row(y), testBits.Words, dx, shifted.Row(y), shifted.Words, ref.Width);
    }
    for (int64_t dy = dy0 - window; dy <= dy0 + window; ++dy) {
      int64_t overlap = 0;
      const int64_t yBegin = std::max<int64_t>(0, dy);
      const int64_t yEnd = std::min(ref.Height, test.Height + dy);
      for (int64_t y = yBegin; y < yEnd; ++y) {
        const uint64_t* a = refBits.Row(y);
        const uint64_t* b = shifted.Row(y - dy);
        for (int64_t k = 0; k < refBits.Words; ++k) {
          overlap += std::popcount(a[k] & b[k]);
        }
      }
      best.Offer(dx, dy, overlap);
    }
  }
  Alignment at = best.Result();
  at.Overlap = best.BestScore();
  return at;
}

// Painted-pixel counts of 2^level x 2^level blocks.
struct Grid {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<uint32_t> Count;
  uint32_t At(int64_t x, int64_t y) const { return Count[y * Width + x]; }
};

Grid ToGrid(const Image& image) {
  Grid grid{image.Width, image.Height, {}};
  grid.Count.assign(image.Painted.begin(), image.Painted.end());
  return grid;
}

Grid Halve(const Grid& g) {
  Grid h{(g.Width + 1) / 2, (g.Height + 1) / 2, {}};
  h.Count.assign(static_cast<size_t>(h.Width * h.Height), 0);
  for (int64_t y = 0; y < g.Height; ++y) {
    for (int64_t x = 0; x < g.Width; ++x) {
      h.Count[(y / 2) * h.Width + x / 2] += g.At(x, y);
    }
  }
  return h;
}

// The offset within `window` of (dx0, dy0) with the largest sum of products of
// block counts; ties go to the offset closest to (dx0, dy0).
Alignment AlignBlocks(const Grid& ref, const Grid& test, int64_t dx0, int64_t dy0, int64_t window) {
  BestOffset<double> best(dx0, dy0, window);
  for (int64_t dy = dy0 - window; dy <= dy0 + window; ++dy) {
    for (int64_t dx = dx0 - window; dx <= dx0 + window; ++dx) {
      const int64_t yBegin = std::max<int64_t>(0, dy);
      const int64_t yEnd = std::min(ref.Height, test.Height + dy);
      const int64_t xBegin = std::max<int64_t>(0, dx);
      const int64_t xEnd = std::min(ref.Width, test.Width + dx);
      double score = 0;
      for (int64_t y = yBegin; y < yEnd; ++y) {
        const uint32_t* a = ref.Count.data() + y * ref.Width;
        const uint32_t* b = test.Count.data() + (y - dy) * test.Width - dx;
        uint64_t row = 0;
        for (int64_t x = xBegin; x < xEnd; ++x) {
          row += uint64_t{a[x]} * b[x];
        }
        score += static_cast<double>(row);
      }
      best.Offer(dx, dy, score);
    }
  }
  return best.Result();
}

// Searches offsets up to `radius` pixels from (dx0, dy0). A wide radius is
// searched coarse to fine: on blocks of 2^L pixels with at most 32 blocks of
// radius, then at each finer level within 2 of the doubled offset, and at
// full resolution within 8.
Alignment Align(const Image& ref, const Image& test, int64_t dx0, int64_t dy0, int64_t radius) {
  constexpr int64_t kCoarseRadius = 32;
  int levels = 0;
  while ((radius >> levels) > kCoarseRadius) {
    ++levels;
  }
  if (levels == 0) {
    return AlignPixels(ref, test, dx0, dy0, radius);
  }

  std::vector<Grid> refPyramid{ToGrid(ref)};
  std::vector<Grid> testPyramid{ToGrid(test)};
  for (int l = 1; l <= levels; ++l) {
    refPyramid.push_back(Halve(refPyramid.back()));
    testPyramid.push_back(Halve(testPyramid.back()));
  }
  const auto scaled = [&](int64_t v) {
    return static_cast<int64_t>(std::llround(std::ldexp(static_cast<double>(v), -levels)));
  };
  Alignment at = AlignBlocks(refPyramid[levels], testPyramid[levels], scaled(dx0), scaled(dy0),
                             ((radius + (int64_t{1} << levels) - 1) >> levels) + 1);
  const bool atEdge = at.AtWindowEdge;
  for (int l = levels - 1; l >= 1; --l) {
    at = AlignBlocks(refPyramid[l], testPyramid[l], 2 * at.Dx, 2 * at.Dy, 2);
  }
  // The last step searches wider: block sums barely change as a thin slanted
  // line slides along itself, so the coarse levels may land a few pixels off.
  at = AlignPixels(ref, test, 2 * at.Dx, 2 * at.Dy, 8);
  at.AtWindowEdge = atEdge;
  return at;
}

struct Figures {
  int64_t RefArea = 0;
  int64_t TestArea = 0;
  int64_t Intersection = 0;
  int64_t Union = 0;
  int64_t Boundary = 0;
  int64_t Far = 0;
  Box FarBox;  // in reference pixel coordinates
  double Iou = 1;
  double Displacement = 0;
};

// Mismatches farther than this many pixels from the paint of the image that
// leaves them unpainted count as far (--far-band).
int64_t farBand = 1;

// The figures with the test image placed at (dx, dy) in the reference's frame.
// The canvas covers both frames and one unpainted pixel around them.
Figures Measure(const Image& ref, const Image& test, int64_t dx, int64_t dy,
                std::vector<uint8_t>* diff, int64_t& canvasX, int64_t& canvasY, int64_t& canvasW,
                int64_t& canvasH) {
  const int64_t x0 = std::min<int64_t>(0, dx) - 1;
  const int64_t y0 = std::min<int64_t>(0, dy) - 1;
  const int64_t x1 = std::max(ref.Width, test.Width + dx) + 1;
  const int64_t y1 = std::max(ref.Height, test.Height + dy) + 1;
  canvasX = x0;
  canvasY = y0;
  canvasW = x1 - x0;
  canvasH = y1 - y0;
  Figures f;
  if (diff != nullptr) {
    diff->assign(static_cast<size_t>(canvasW * canvasH * 3), 0);
  }
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      const uint8_t r = ref.At(x, y);
      const uint8_t t = test.At(x - dx, y - dy);
      f.RefArea += r;
      f.TestArea += t;
      f.Intersection += r & t;
      f.Union += r | t;
      if (x + 1 < x1) {
        f.Boundary += r != ref.At(x + 1, y) ? 1 : 0;
      }
      if (y + 1 < y1) {
        f.Boundary += r != ref.At(x, y + 1) ? 1 : 0;
      }
      bool far = false;
      if (r != t) {
        far = true;
        for (int64_t ny = y - farBand; ny <= y + farBand && far; ++ny) {
          for (int64_t nx = x - farBand; nx <= x + farBand; ++nx) {
            const uint8_t other = r != 0 ? test.At(nx - dx, ny - dy) : ref.At(nx, ny);
            if (other != 0) {
              far = false;
              break;
            }
          }
        }
      }
      if (far) {
        ++f.Far;
        f.FarBox.Add(x, y);
      }
      if (diff != nullptr) {
        // White: both painted; red: reference only; green: test only; far
        // mismatches at full brightness, near ones dimmed.
        uint8_t* px = diff->data() + ((y - y0) * canvasW + (x - x0)) * 3;
        const uint8_t level = far ? 255 : 120;
        if (r != 0 && t != 0) {
          px[0] = px[1] = px[2] = 255;
        } else if (r != 0) {
          px[0] = level;
        } else if (t != 0) {
          px[1] = level;
        }
      }
    }
  }
  f.Iou = f.Union == 0 ? 1.0 : static_cast<double>(f.Intersection) / static_cast<double>(f.Union);
  if (f.Boundary > 0) {
    f.Displacement = static_cast<double>(f.TestArea - f.RefArea) / static_cast<double>(f.Boundary);
  } else {
    f.Displacement = f.TestArea == f.RefArea ? 0.0 : INFINITY;
  }
  return f;
}

bool WriteDiff(const std::string& path, const std::vector<uint8_t>& rgb, int64_t width,
               int64_t height, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    error = path + ": " + png.message;
    return false;
  }
  return true;
}

void Usage() {
  std::fputs(
      "usage: gerbv_compare [options] reference.png test.png\n"
      "       gerbv_compare --size image.png     prints \"width height\"\n"
      "       gerbv_compare --stats image.png    size, painted pixels, painted box\n"
      "options:\n"
      "  --window=N            search offsets up to N pixels from the centred guess\n"
      "                        (default: an eighth of the reference's larger side, at least 16)\n"
      "  --threshold=N         a channel value of at least N is painted (128)\n"
      "  --check               exit 1 when the figures miss the thresholds below\n"
      "  --min-iou=X           (0.98)\n"
      "  --max-displacement=X  in pixels (0.25); either this or min-iou must hold\n"
      "  --far-band=N          mismatches more than N pixels from the other image's\n"
      "                        paint are far (1)\n"
      "  --max-far-share=X     the most far mismatches, a share of the union (0.002)\n"
      "  --oversample=K        the reference is rendered at K times the test's DPI (1)\n"
      "  --diff=out.png        write a picture of the mismatches\n"
      "  --label=TEXT          start the result line with TEXT\n",
      stderr);
}

bool ParseNumber(std::string_view text, double& value) {
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(value);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t window = -1;  // automatic
  double threshold = 128;
  bool check = false;
  bool sizeOnly = false;
  bool statsOnly = false;
  double minIou = 0.98;
  double maxDisplacement = 0.25;
  double maxFarShare = 0.002;
  double oversample = 1;
  std::string diffPath;
  std::string label;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name, double& out) {
      if (arg.substr(0, name.size()) != name) {
        return false;
      }
      if (!ParseNumber(arg.substr(name.size()), out)) {
        std::fprintf(stderr, "gerbv_compare: bad value in %s\n", argv[i]);
        std::exit(2);
      }
      return true;
    };
    double number = 0;
    if (arg == "--check") {
      check = true;
    } else if (arg == "--size") {
      sizeOnly = true;
    } else if (arg == "--stats") {
      statsOnly = true;
    } else if (value("--far-band=", number)) {
      farBand = static_cast<int64_t>(std::clamp(number, 0.0, 64.0));
    } else if (value("--window=", number)) {
      window = static_cast<int64_t>(std::max(0.0, number));
    } else if (value("--threshold=", threshold) || value("--min-iou=", minIou) ||
               value("--max-displacement=", maxDisplacement) ||
               value("--max-far-share=", maxFarShare) || value("--oversample=", oversample)) {
    } else if (arg.substr(0, 7) == "--diff=") {
      diffPath = arg.substr(7);
    } else if (arg.substr(0, 8) == "--label=") {
      label = arg.substr(8);
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (arg.substr(0, 2) == "--") {
      std::fprintf(stderr, "gerbv_compare: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    } else {
      paths.emplace_back(arg);
    }
  }
  const int level = static_cast<int>(std::clamp(threshold, 1.0, 255.0));
  std::string error;

  if (sizeOnly || statsOnly) {
    if (paths.size() != 1) {
      Usage();
      return 2;
    }
    const auto image = ReadPng(paths[0], level, error);
    if (!image) {
      std::fprintf(stderr, "gerbv_compare: %s\n", error.c_str());
      return 2;
    }
    if (sizeOnly) {
      std::printf("%lld %lld\n", static_cast<long long>(image->Width),
                  static_cast<long long>(image->Height));
      return 0;
    }
    const Box box = PaintedBox(*image);
    int64_t painted = 0;
    for (const uint8_t p : image->Painted) {
      painted += p;
    }
    std::printf("size=%lldx%lld painted=%lld", static_cast<long long>(image->Width),
                static_cast<long long>(image->Height), static_cast<long long>(painted));
    if (box.Empty()) {
      std::printf(" box=none\n");
    } else {
      std::printf(" box=%lld,%lld-%lld,%lld\n", static_cast<long long>(box.MinX),
                  static_cast<long long>(box.MinY), static_cast<long long>(box.MaxX),
                  static_cast<long long>(box.MaxY));
    }
    return 0;
  }
  if (paths.size() != 2) {
    Usage();
    return 2;
  }
  auto ref = ReadPng(paths[0], level, error);
  const auto test = ref ? ReadPng(paths[1], level, error) : std::nullopt;
  if (!ref || !test) {
    std::fprintf(stderr, "gerbv_compare: %s\n", error.c_str());
    return 2;
  }
  const auto k = static_cast<int64_t>(std::clamp(oversample, 1.0, 64.0));
  std::optional<Image> fine;
  if (k > 1) {
    fine = std::move(ref);
    ref = Reduce(*fine, k, k / 2, k / 2);
  }

  // Two starting points: the frames' centres coincide (both renderers centre
  // their frame on the file's extent, give or take the apertures at its edge),
  // or the painted boxes' centres do (robust when only the frames differ a
  // lot). The one whose search finds the larger overlap wins, ties to the first.
  const Box refBox = PaintedBox(*ref);
  const Box testBox = PaintedBox(*test);
  // Twice the centres, so that halving rounds once.
  auto half = [](int64_t twice) {
    return static_cast<int64_t>(std::llround(static_cast<double>(twice) / 2));
  };
  const int64_t frameDx = half(ref->Width - test->Width);
  const int64_t frameDy = half(ref->Height - test->Height);
  if (window < 0) {
    window = std::max<int64_t>(16, std::max(ref->Width, ref->Height) / 8);
  }
  Alignment at{frameDx, frameDy, false, 0};
  if (!refBox.Empty() && !testBox.Empty()) {
    at = Align(*ref, *test, frameDx, frameDy, window);
    const int64_t boxDx = half((refBox.MinX + refBox.MaxX) - (testBox.MinX + testBox.MaxX));
    const int64_t boxDy = half((refBox.MinY + refBox.MaxY) - (testBox.MinY + testBox.MaxY));
    if (std::abs(boxDx - at.Dx) > 2 || std::abs(boxDy - at.Dy) > 2) {
      const Alignment byBox = Align(*ref, *test, boxDx, boxDy, window);
      if (byBox.Overlap > at.Overlap) {
        at = byBox;
      }
    }
  }

  if (fine && !refBox.Empty() && !testBox.Empty()) {
    // Every sampling phase about the middle one's offset.
    int64_t bestOverlap = AlignPixels(*ref, *test, at.Dx, at.Dy, 0).Overlap;
    int64_t bestPx = k / 2, bestPy = k / 2;
    const int64_t dx0 = at.Dx, dy0 = at.Dy;
    for (int64_t py = 0; py < k; ++py) {
      for (int64_t px = 0; px < k; ++px) {
        if (px == k / 2 && py == k / 2) {
          continue;
        }
        const Alignment a = AlignPixels(Reduce(*fine, k, px, py), *test, dx0, dy0, 1);
        if (a.Overlap > bestOverlap) {
          bestOverlap = a.Overlap;
          bestPx = px;
          bestPy = py;
          at.Dx = a.Dx;
          at.Dy = a.Dy;
        }
      }
    }
    ref = Reduce(*fine, k, bestPx, bestPy);
    fine.reset();
  }

  std::vector<uint8_t> diff;
  int64_t cx = 0, cy = 0, cw = 0, ch = 0;
  const Figures f =
      Measure(*ref, *test, at.Dx, at.Dy, diffPath.empty() ? nullptr : &diff, cx, cy, cw, ch);
  const double farShare =
      f.Union == 0 ? 0.0 : static_cast<double>(f.Far) / static_cast<double>(f.Union);

  std::string line;
  if (!label.empty()) {
    line = label + " ";
  }
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "iou=%.5f displacement=%+.3fpx far=%lld far_share=%.6f offset=%lld,%lld "
                "ref_area=%lld test_area=%lld boundary=%lld ref=%lldx%lld test=%lldx%lld",
                f.Iou, f.Displacement, static_cast<long long>(f.Far), farShare,
                static_cast<long long>(at.Dx), static_cast<long long>(at.Dy),
                static_cast<long long>(f.RefArea), static_cast<long long>(f.TestArea),
                static_cast<long long>(f.Boundary), static_cast<long long>(ref->Width),
                static_cast<long long>(ref->Height), static_cast<long long>(test->Width),
                static_cast<long long>(test->Height));
  line += buffer;
  if (f.Far > 0) {
    std::snprintf(buffer, sizeof buffer, " far_box=%lld,%lld-%lld,%lld",
                  static_cast<long long>(f.FarBox.MinX), static_cast<long long>(f.FarBox.MinY),
                  static_cast<long long>(f.FarBox.MaxX), static_cast<long long>(f.FarBox.MaxY));
    line += buffer;
  }
  if (at.AtWindowEdge) {
    line += " (best offset at the window's edge: widen --window)";
  }

  bool pass = true;
  if (check) {
    pass = farShare <= maxFarShare &&
           (f.Iou >= minIou || std::fabs(f.Displacement) <= maxDisplacement);
    line += pass ? " PASS" : " FAIL";
  }
  std::puts(line.c_str());

  if (!diffPath.empty() && !WriteDiff(diffPath, diff, cw, ch, error)) {
    std::fprintf(stderr, "gerbv_compare: %s\n", error.c_str());
    return 2;
  }
  return pass ? 0 : 1;
}
