#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using raster::Raster;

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

// Frames below and above the size that is mapped on large pages (8 pixels a
// byte): all black, and every pixel paintable, the first and the last.
TEST(RasterBits, FramesOfEverySizeAreBlackAndPaintableToTheirCorners) {
  const int64_t large = static_cast<int64_t>(raster::kLargeBytes) * 8;
  const std::pair<int64_t, int64_t> sizes[] = {
      {1, 1}, {large - 1, 1}, {large, 1}, {large / 1024, 1024}, {1531, 1373}, {4096, 1025},
  };
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Raster img = Raster::Create(w, h).value();
    EXPECT_EQ(img.Bytes(), static_cast<uint64_t>(h * ((w + 63) / 64) * 8));
    EXPECT_FALSE(img.AnyWhite());
    img.SetPixel(w - 1, h - 1, 7);  // any value but black is white
    EXPECT_TRUE(img.AnyWhite());
    EXPECT_TRUE(img.IsWhite(w - 1, h - 1));
    EXPECT_EQ(img.IsWhite(0, 0), w * h == 1);
    img.SetPixel(0, 0);
    EXPECT_TRUE(img.IsWhite(0, 0));
  }
}

// A frame's memory is reused by the next frame of its size, painted as it was
// left: the new frame is black all the same.
TEST(RasterBits, AFrameInTheMemoryOfAPaintedOneIsBlack) {
  for (int round = 0; round < 3; ++round) {
    Raster painted = Raster::Create(5000, 5000).value();  // 3 MB
    painted.FillRect(0, 0, 5000, 5000);
    ASSERT_TRUE(painted.AnyWhite());
    painted = Raster();
    EXPECT_FALSE(Raster::Create(5000, 5000).value().AnyWhite()) << round;
  }
}

// A raster made in the memory of a painted one is black at its own size,
// whether the spare holds enough (taken) or not (fresh memory); sizes it
// cannot make are still refused.
TEST(RasterCreate, InTheMemoryOfASpare) {
  struct Case {
    int64_t w, h;
    bool ok;
  };
  const Case cases[] = {
      {300, 200, true},
      {60, 70, true},
      {1, 1, true},
      {0, 9, true},
      {900, 900, true},
      {-1, 5, false},
      {4000000000, 4000000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Raster spare = Raster::Create(300, 200).value();
    spare.FillRect(0, 0, 300, 200);
    auto made = Raster::Create(c.w, c.h, std::move(spare));
    ASSERT_EQ(made.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(made.value().Width(), c.w);
      EXPECT_EQ(made.value().Height(), c.h);
      EXPECT_FALSE(made.value().AnyWhite());
      made.value().FillRect(0, 0, c.w, c.h);
      EXPECT_EQ(made.value().IsWhite(c.w - 1, c.h - 1), c.w > 0 && c.h > 0);
    }
  }
}

// Spans of every length and start about word boundaries: painting, clearing
// and inverting change exactly [x0, x1), never the bits past the row's width
// (which the searches and AnyWhite rely on); rows read and written as bytes,
// and the searches for the next white and black pixel, agree with IsWhite.
TEST(RasterBits, SpansChangeExactlyTheirPixelsAboutWordBoundaries) {
  for (const int64_t w : {1, 63, 64, 65, 130, 200}) {
    for (int64_t x0 = -2; x0 < w + 2; x0 += 3) {
      for (int64_t x1 = x0; x1 < w + 70; x1 += 7) {
        SCOPED_TRACE(std::to_string(w) + ": [" + std::to_string(x0) + ", " + std::to_string(x1) +
                     ")");
        Raster img = Raster::Create(w, 2).value();
        img.FillSpan(1, x0, x1);
        std::vector<uint8_t> row(static_cast<size_t>(w));
        img.ReadRow(1, row.data());
        for (int64_t x = 0; x < w; ++x) {
          const bool in = x >= x0 && x < x1;
          ASSERT_EQ(row[static_cast<size_t>(x)], in ? Raster::kWhite : Raster::kBlack) << x;
          ASSERT_EQ(img.IsWhite(x, 1), in);
        }
        const int64_t lo = std::clamp<int64_t>(x0, 0, w);
        const int64_t hi = std::max(lo, std::min(x1, w));
        EXPECT_EQ(raster::NextWhite(img.Bits(1), 0, w), lo < hi ? lo : w);
        EXPECT_EQ(raster::NextBlack(img.Bits(1), lo, w), lo < hi ? hi : lo);
        EXPECT_FALSE(img.IsWhite(0, 0));

        // Inverting the whole row and back, past its width, keeps the padding clear.
        img.InvertSpan(1, -5, w + 100);
        EXPECT_EQ(raster::NextWhite(img.Bits(1), 0, w), lo == 0 && hi > 0 ? hi : 0);
        img.InvertSpan(1, 0, w + 1);
        img.FillSpan(1, x0, x1, Raster::kBlack);
        EXPECT_FALSE(img.AnyWhite());

        // A row written from bytes reads back the same.
        for (int64_t x = 0; x < w; ++x) {
          row[static_cast<size_t>(x)] = (x * 7 + x0) % 3 == 0 ? 1 : Raster::kBlack;
        }
        img.WriteRow(0, row.data());
        for (int64_t x = 0; x < w; ++x) {
          ASSERT_EQ(img.IsWhite(x, 0), row[static_cast<size_t>(x)] != Raster::kBlack) << x;
        }
        img.FillRect(0, 0, w, 1, Raster::kBlack);
        EXPECT_FALSE(img.AnyWhite());
      }
    }
  }
}

// The one memory check: items beside what is held, without overflow.
TEST(FitsInMemory, CountsItemsBesideWhatIsHeld) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  constexpr int64_t kMaxMemory = std::numeric_limits<int64_t>::max();
  struct Case {
    uint64_t Count, Each, Held;
    int64_t Memory;
    bool Fits;
  };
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
    EXPECT_EQ(raster::FitsInMemory(c.Count, c.Each, c.Held, c.Memory), c.Fits);
  }
}

}  // namespace
