#include "cli/warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/parallel.h"

namespace {

using cli::ReaderWarnings;

gerber::GerberState withNotes(bool unitsStated, int notes, size_t dropped) {
  gerber::GerberState state;
  state.UnitsStated = unitsStated;
  for (int i = 1; i <= notes; ++i) {
    state.Notes.push_back({i, "note " + std::to_string(i)});
  }
  state.NotesDropped = dropped;
  return state;
}

// Ten lines at most, the missing unit counted among them, then one line for
// the rest (the reader's dropped notes included).
TEST(ReaderWarnings, ShowsTenThenCounts) {
  struct Case {
    const char* Name;
    gerber::GerberState State;
    size_t Lines;
    std::string Last;
  };
  const Case cases[] = {
      {"nothing to say", withNotes(true, 0, 0), 0, ""},
      {"ten notes", withNotes(true, 10, 0), 10, "Warning: b.gtp:10: note 10"},
      {"eleven notes", withNotes(true, 11, 0), 11, "Warning: b.gtp: \u2026 and 1 more"},
      {"no unit and ten notes", withNotes(false, 10, 0), 11, "Warning: b.gtp: \u2026 and 1 more"},
      {"notes the reader dropped", withNotes(true, 200, 800), 11,
       "Warning: b.gtp: \u2026 and 990 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> lines = ReaderWarnings("b.gtp", c.State);
    ASSERT_EQ(lines.size(), c.Lines);
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), c.Last);
    }
  }
  EXPECT_EQ(
      ReaderWarnings("b.gtp", withNotes(false, 1, 0)),
      (std::vector<std::string>{"Warning: b.gtp: no unit statement (MO, G70 or G71); read as inch",
                                "Warning: b.gtp:1: note 1"}));
  gerber::GerberState wholeFile = withNotes(true, 0, 0);
  wholeFile.Notes.push_back({0, "about the whole file"});
  EXPECT_EQ(ReaderWarnings("b.gtp", wholeFile),
            std::vector<std::string>{"Warning: b.gtp: about the whole file"});
}

// The board's share of the outline's extent: none, below and at the threshold.
TEST(OutlineWarning, ByTheBoardsShareOfItsExtent) {
  stencil::BoardMasks masks = stencil::BoardMasks::Blank(10, 10);
  const auto measure = [&] { return stencil::MeasureBoard(masks); };
  EXPECT_NE(cli::OutlineWarning("o.gko", measure())->find("encloses no board"), std::string::npos);
  // The stroke of an open square from (2, 2) to (7, 7): 20 of its 36 pixels.
  for (int i = 2; i <= 7; ++i) {
    for (const auto& [x, y] : {std::pair{i, 2}, {i, 7}, {2, i}, {7, i}}) {
      masks.SetCell(x, y, stencil::BoardMasks::kBoard);
    }
  }
  masks.SetCell(4, 7, stencil::BoardMasks::kWall);  // a gap in the bottom side
  const stencil::BoardMeasure open = measure();
  EXPECT_EQ(open.Pixels, 19);
  EXPECT_EQ(open.MinX, 2);
  EXPECT_EQ(open.MinY, 2);
  EXPECT_EQ(open.MaxX, 7);
  EXPECT_EQ(open.MaxY, 7);
  EXPECT_FALSE(cli::OutlineWarning("o.gko", open));  // 53 %
  // Two stray board pixels in the corners widen the extent to 100 pixels: 21 %.
  masks.SetCell(9, 9, stencil::BoardMasks::kBoard);
  masks.SetCell(0, 0, stencil::BoardMasks::kBoard);
  EXPECT_EQ(cli::OutlineWarning("o.gko", measure()),
            "Warning: o.gko: the board covers 21 % of the outline's extent; is the outline open?");
}

// Frames of many row blocks, measured on 1, 2 and 7 threads: the count and
// bounds of a plain scan, whichever blocks hold board pixels.
TEST(MeasureBoard, RowBlocksJoinToTheWholeFrame) {
  std::mt19937 rng(7);
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{300, 9000}, {5000, 700}, {1, 3000}}) {
    for (int trial = 0; trial < 4; ++trial) {
      stencil::BoardMasks masks = stencil::BoardMasks::Blank(w, h);
      // Board pixels in a few bands of rows, or none at all.
      for (int band = 0; band < trial; ++band) {
        const int64_t y0 = static_cast<int64_t>(rng() % static_cast<uint32_t>(h));
        for (int64_t y = y0; y < std::min(h, y0 + 40); ++y) {
          const auto x = static_cast<int64_t>(rng() % w);
          masks.SetCell(
              x, y,
              stencil::BoardMasks::kBoard | (rng() % 2 == 0 ? stencil::BoardMasks::kWall : 0));
        }
      }
      stencil::BoardMeasure want;
      want.MinX = w;
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          if ((masks.Cell(x, y) & stencil::BoardMasks::kBoard) != 0) {
            want.MinY = want.Pixels == 0 ? y : want.MinY;
            ++want.Pixels;
            want.MaxY = y;
            want.MinX = std::min(want.MinX, x);
            want.MaxX = std::max(want.MaxX, x);
          }
        }
      }
      want.MinX = want.Pixels == 0 ? 0 : want.MinX;
      for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", trial " +
                     std::to_string(trial) + ", " + std::to_string(threads) + " threads");
        raster::SetThreadCount(threads);
        const stencil::BoardMeasure got = stencil::MeasureBoard(masks);
        raster::SetThreadCount(0);
        EXPECT_EQ(got.Pixels, want.Pixels);
        EXPECT_EQ(got.MinX, want.MinX);
        EXPECT_EQ(got.MinY, want.MinY);
        EXPECT_EQ(got.MaxX, want.MaxX);
        EXPECT_EQ(got.MaxY, want.MaxY);
      }
    }
  }
}

TEST(EmptyPasteWarning, OnlyWithoutAWhitePixel) {
  raster::Raster img = raster::Raster::Create(13, 3).value();
  EXPECT_TRUE(cli::EmptyPasteWarning("p.gtp", img));
  img.SetPixel(12, 2);  // the last pixel, past the whole words
  EXPECT_FALSE(cli::EmptyPasteWarning("p.gtp", img));
  EXPECT_TRUE(cli::EmptyPasteWarning("p.gtp", raster::Raster()));
}

}  // namespace
