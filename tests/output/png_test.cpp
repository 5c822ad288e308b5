/*
 * Tests the PNG encoder by a round trip: a raster is encoded into an OutputFile, published, read
 * back, decoded and compared pixel by pixel. encodeToFile carries the success path and hands back
 * any error together with the path, which lets the empty-raster test look at what is left on disk.
 * The last test skips the helper and encodes straight to a device that refuses writes.
 */
#include "output/png.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/png_reader.h"
#include "support/process.h"

namespace {

using output::EncodePNG;
using output::OutputFile;
using raster::Raster;
using testing_support::DecodePNG;
using testing_support::MakeTempDir;
using testing_support::ReadFile;

Raster makeRaster(int64_t width, int64_t height) {
  // Zero sizes must succeed here as well, since the empty-raster test relies on the refusal coming
  // later. EXPECT is used because gtest's ASSERT macros cannot return from a function with a
  // result.
  gerber::Expected<Raster> r = Raster::Create(width, height);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// A raster with white pixels scattered by a fixed seed, plus its corners
// and a full row and column, so that row order and orientation show.
Raster patterned(int64_t width, int64_t height, uint32_t seed) {
  Raster img = makeRaster(width, height);
  std::mt19937 rng(seed);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      if (rng() % 3 == 0) {
        img.SetPixel(x, y);
      }
    }
  }
  // The order matters: the row and column are drawn last and may cover the black corner. At 7 x 5
  // they are row 2 and column 2, and (6, 4) stays black; at 13 x 1 the row is the whole image,
  // which ends up all white.
  img.SetPixel(0, 0);
  img.SetPixel(width - 1, height - 1, Raster::kBlack);
  img.FillSpan(height / 2, 0, width);
  for (int64_t y = 0; y < height; ++y) {
    img.SetPixel(width / 3, y);
  }
  return img;
}

std::string encodeToFile(const Raster& img, std::optional<gerber::Error>* err) {
  std::string path = MakeTempDir() + "/image.png";
  gerber::Expected<OutputFile> file = OutputFile::Create(path);
  EXPECT_TRUE(file.ok());
  *err = EncodePNG(file.value(), img);
  // Publishing only after a clean encode keeps a partial image from reaching the path; `*err` then
  // holds the outcome of Publish.
  if (!*err) {
    *err = file.value().Publish();
  }
  return path;  // a failed file is removed as `file` goes
}

TEST(EncodePNG, DecodesToTheRasterPixelForPixel) {
  struct Case {
    int64_t Width, Height;
  };
  // One pixel, odd sizes, one row, one column, and an image big enough for
  // the encoder to hand its output over in many writes.
  const Case cases[] = {{1, 1}, {7, 5}, {13, 1}, {1, 9}, {257, 3}, {2500, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    // The seed follows from the size, 7 x 5 giving 222, so a failing case repeats with the same
    // pixels.
    const Raster img = patterned(c.Width, c.Height, static_cast<uint32_t>(c.Width * 31 + c.Height));
    std::optional<gerber::Error> err;
    const std::string path = encodeToFile(img, &err);
    ASSERT_FALSE(err.has_value()) << err->Message;
    const auto png = DecodePNG(ReadFile(path));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->BitDepth, 8);
    EXPECT_EQ(png->ColorType, 2);  // truecolour without alpha
    EXPECT_EQ(png->Interlace, 0);
    EXPECT_EQ(testing_support::CountMismatches(*png, img), 0);
  }
}

TEST(EncodePNG, AllBlackAndAllWhiteRasters) {
  for (const uint8_t value : {Raster::kBlack, Raster::kWhite}) {
    Raster img = makeRaster(40, 30);
    img.FillRect(0, 0, 40, 30, value);
    std::optional<gerber::Error> err;
    const std::string path = encodeToFile(img, &err);
    ASSERT_FALSE(err.has_value()) << err->Message;
    const auto png = DecodePNG(ReadFile(path));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(testing_support::CountMismatches(*png, img), 0);
  }
}

TEST(EncodePNG, RefusesAnEmptyRasterBeforeWriting) {
  struct Case {
    int64_t Width, Height;
  };
  for (const Case c : {Case{0, 0}, Case{0, 5}, Case{5, 0}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    std::optional<gerber::Error> err;
    const std::string path = encodeToFile(makeRaster(c.Width, c.Height), &err);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->Message.find("empty"), std::string::npos) << err->Message;
    struct stat st {};
    // A failing stat shows that no image reached its name.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    const std::string dir = path.substr(0, path.rfind('/'));
    // rmdir succeeds only on an empty directory, so this also catches a leftover temporary file,
    // besides tidying up.
    EXPECT_EQ(::rmdir(dir.c_str()), 0) << "something was left in " << dir;
  }
}

TEST(EncodePNG, AFailedWriteReturnsTheFilesError) {
  // On Linux /dev/full opens normally and fails each write with "no space left". Publish is not
  // called here, so the error has to come out of EncodePNG itself.
  gerber::Expected<OutputFile> file = OutputFile::Create("/dev/full");
  ASSERT_TRUE(file.ok()) << file.error().Message;
  const std::optional<gerber::Error> err = EncodePNG(file.value(), patterned(64, 64, 7));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message, "write /dev/full: no space left on device");
}

}  // namespace
