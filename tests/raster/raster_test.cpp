/*
 * Checks the raster from its creation to the handing over of its bytes, and the memory check that
 * goes with it. Raster::Create returns either a raster or an error naming the size. Painting clips
 * to the frame and reading outside it gives black, so the tests pass coordinates beyond the edges
 * on purpose. TakeBytes comes last in a raster's life here, as it moves the bytes out and leaves
 * the raster empty.
 */
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using gerber::Raster;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(RasterCreate, MakesAnAllBlackRasterOrNamesTheSize) {
  struct Case {
    int64_t w, h;
    std::string error;  // empty: the raster is made
  };
  // A side of 0 is valid and makes an empty raster, while a negative one is an error. 4000000000
  // squared is 1.6e19, which still fits an unsigned 64-bit number but not a signed one, whose
  // limit is about 9.2e18. The 10 TB frame has a valid pixel count and fails on memory instead.
  const Case cases[] = {
      {3, 2, ""},
      {0, 0, ""},
      {0, 7, ""},
      {7, 0, ""},
      {-1, 5, "cannot make a raster of -1 x 5 pixels: the size is negative"},
      {5, -1, "cannot make a raster of 5 x -1 pixels: the size is negative"},
      {kMax, kMax,
       "cannot make a raster of 9223372036854775807 x 9223372036854775807 pixels: "
       "too many pixels"},
      {4000000000, 4000000000, "too many pixels"},
      {1000000, 10000000, "of memory"},  // 10 TB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    auto made = Raster::Create(c.w, c.h);
    if (c.error.empty()) {
      ASSERT_TRUE(made.ok()) << made.error().Message;
      EXPECT_EQ(made.value().Width(), c.w);
      EXPECT_EQ(made.value().Height(), c.h);
      EXPECT_EQ(made.value().Empty(), c.w == 0 || c.h == 0);
      for (int64_t y = 0; y < c.h; ++y) {
        for (int64_t x = 0; x < c.w; ++x) {
          EXPECT_FALSE(made.value().IsWhite(x, y));
        }
      }
    } else {
      ASSERT_FALSE(made.ok());
      // Searched for as a substring, so a row may give the whole message or just a telling part of
      // it.
      EXPECT_NE(made.error().Message.find(c.error), std::string::npos) << made.error().Message;
    }
  }
}

TEST(RasterIsWhite, ReadsThePixelInsideAndBlackOutside) {
  Raster img = Raster::Create(3, 2).value();
  img.SetPixel(1, 1);
  img.SetPixel(2, 0);
  struct Case {
    int64_t x, y;
    bool white;
  };
  // Valid x runs from 0 to 2 and y from 0 to 1. The last four rows step just past the left, right,
  // bottom and top edges.
  const Case cases[] = {
      {0, 0, false},  {1, 1, true},  {2, 0, true},  {2, 1, false},
      {-1, 0, false}, {3, 0, false}, {0, 2, false}, {1, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(img.IsWhite(c.x, c.y), c.white) << c.x << "," << c.y;
  }
}

// Rows of a 6 x 4 raster as text, '#' white.
std::vector<std::string> picture(const Raster& img) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < img.Height(); ++y) {
    std::string row;
    for (int64_t x = 0; x < img.Width(); ++x) {
      row += img.IsWhite(x, y) ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(RasterPaint, PixelsSpansAndRectanglesAreClippedAndNormalised) {
  struct Case {
    std::string name;
    // A plain function pointer: the lambdas convert to it because they capture nothing, so a new
    // case has to work on its argument alone.
    void (*paint)(Raster&);
    std::vector<std::string> want;
  };
  // FillRect takes two opposite corners in either order and leaves out the upper edges: (4, 3) and
  // (1, 1) paint columns 1 to 3 of rows 1 and 2.
  const Case cases[] = {
      {"pixels outside are ignored",
       [](Raster& r) {
         r.SetPixel(-1, 0);
         r.SetPixel(6, 0);
         r.SetPixel(0, 4);
         r.SetPixel(5, 3);
       },
       {"......", "......", "......", ".....#"}},
      {"span is half-open and clipped",
       [](Raster& r) {
         // The arguments are row, first x and end x: 1 to 3 paints x = 1 and 2. The next two spans
         // are cut to x = 0 and 1 and to x = 4 and 5, the fourth is empty, and rows -1 and 4 do
         // not exist.
         r.FillSpan(0, 1, 3);
         r.FillSpan(1, -5, 2);
         r.FillSpan(2, 4, 100);
         r.FillSpan(3, 3, 3);
         r.FillSpan(-1, 0, 6);
         r.FillSpan(4, 0, 6);
       },
       {".##...", "##....", "....##", "......"}},
      {"rectangle with swapped corners is normalised",
       [](Raster& r) { r.FillRect(4, 3, 1, 1); },
       {"......", ".###..", ".###..", "......"}},
      {"rectangle reaching outside is cut",
       [](Raster& r) { r.FillRect(-100, 2, 2, 1000); },
       {"......", "......", "##....", "##...."}},
      {"empty rectangles paint nothing",
       [](Raster& r) {
         // No width, then no height, then a rectangle that starts right of the last column, 5.
         r.FillRect(2, 1, 2, 3);
         r.FillRect(1, 2, 4, 2);
         r.FillRect(7, 0, 9, 4);
       },
       {"......", "......", "......", "......"}},
      {"the given value replaces what is there",
       [](Raster& r) {
         r.FillRect(0, 0, 6, 4);
         r.FillRect(1, 1, 5, 3, Raster::kBlack);
         r.SetPixel(2, 2, Raster::kWhite);
       },
       {"######", "#....#", "#.#..#", "######"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster img = Raster::Create(6, 4).value();
    c.paint(img);
    EXPECT_EQ(picture(img), c.want);
  }
}

TEST(RasterPaint, EmptyRasterIgnoresEverything) {
  Raster img = Raster::Create(0, 5).value();
  img.SetPixel(0, 0);
  img.FillSpan(0, 0, 10);
  img.FillRect(0, 0, 10, 10);
  EXPECT_FALSE(img.IsWhite(0, 0));
  Raster none;
  // The rectangle covers the origin, so only the raster's lack of size keeps it from being
  // painted.
  none.FillRect(-5, -5, 5, 5);
  EXPECT_TRUE(none.Empty());
}

// Frames below and above the size that is mapped on large pages: all black,
// every byte writable, and handed over whole.
TEST(RasterBytes, FramesOfEverySizeAreBlackAndHandedOverWhole) {
  const int64_t large = static_cast<int64_t>(gerber::kLargeBytes);
  // At one byte per pixel, the second size is one byte short of the threshold and the third
  // exactly on it.
  const std::pair<int64_t, int64_t> sizes[] = {
      {1, 1}, {large - 1, 1}, {large, 1}, {large / 1024, 1024}, {1531, 1373}, {4096, 1025},
  };
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Raster img = Raster::Create(w, h).value();
    for (int64_t y = 0; y < h; ++y) {
      ASSERT_TRUE(std::all_of(img.Row(y), img.Row(y) + w, [](uint8_t v) { return v == 0; }));
    }
    // A 7 in the last byte shows further down that the very end of the frame is writable and is
    // handed over. This write has to come before the one at (0, 0), as a 1 x 1 frame is expected
    // to end up white.
    img.SetPixel(w - 1, h - 1, 7);
    img.SetPixel(0, 0);  // the same pixel in a 1 x 1 frame
    const gerber::FrameBytes bytes = std::move(img).TakeBytes();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(w * h));
    EXPECT_EQ(bytes.front(), Raster::kWhite);
    EXPECT_EQ(bytes.back(), w * h == 1 ? Raster::kWhite : 7);
    EXPECT_TRUE(img.Empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
    EXPECT_EQ(img.Width(), 0);
  }
}

// The one memory check: items beside what is held, without overflow.
TEST(FitsInMemory, CountsItemsBesideWhatIsHeld) {
  // Hides the signed kMax above: counts and sizes are unsigned here, and only the memory limit is
  // signed.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr int64_t kMaxMemory = std::numeric_limits<int64_t>::max();
  struct Case {
    uint64_t Count, Each, Held;
    int64_t Memory;
    bool Fits;
  };
  // Several rows would pass or fail wrongly in plain unsigned arithmetic: kMax * kMax wraps to 1,
  // 100 - 200 wraps to a huge remainder, and a limit of -1 turns into the largest number. Zero
  // items fit even when more is held than the memory has.
  const Case cases[] = {
      {100, 1, 0, 100, true},              // exactly the memory
      {101, 1, 0, 100, false},             // one byte more
      {33, 3, 1, 100, true},               // 99 beside 1
      {33, 3, 2, 100, false},              // 99 beside 2
      {1, 1, 200, 100, false},             // more held than there is
      {0, 8, 200, 100, true},              // nothing needs nothing
      {kMax, 0, 0, 0, true},               // items of no size
      {kMax, kMax, 0, kMaxMemory, false},  // a product beyond 64 bits
      {1, 1, 0, -1, false},                // a negative limit holds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " x " + std::to_string(c.Each) + " beside " +
                 std::to_string(c.Held) + " in " + std::to_string(c.Memory));
    EXPECT_EQ(gerber::FitsInMemory(c.Count, c.Each, c.Held, c.Memory), c.Fits);
  }
}

}  // namespace
