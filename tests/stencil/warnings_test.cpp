#include "stencil/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stencil::ReaderWarnings;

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
  stencil::BoardMasks masks;
  masks.Width = 10;
  masks.Height = 10;
  masks.Cells.assign(100, 0);
  const auto measure = [&] { return stencil::MeasureBoard(masks); };
  EXPECT_NE(stencil::OutlineWarning("o.gko", measure())->find("encloses no board"),
            std::string::npos);
  // The stroke of an open square from (2, 2) to (7, 7): 20 of its 36 pixels.
  for (int i = 2; i <= 7; ++i) {
    for (const int idx : {2 * 10 + i, 7 * 10 + i, i * 10 + 2, i * 10 + 7}) {
      masks.Cells[idx] = stencil::BoardMasks::kBoard;
    }
  }
  masks.Cells[7 * 10 + 4] = stencil::BoardMasks::kWall;  // a gap in the bottom side
  const stencil::BoardMeasure open = measure();
  EXPECT_EQ(open.Pixels, 19);
  EXPECT_EQ(open.MinX, 2);
  EXPECT_EQ(open.MinY, 2);
  EXPECT_EQ(open.MaxX, 7);
  EXPECT_EQ(open.MaxY, 7);
  EXPECT_FALSE(stencil::OutlineWarning("o.gko", open));  // 53 %
  // Two stray board pixels in the corners widen the extent to 100 pixels: 21 %.
  masks.Cells[99] = stencil::BoardMasks::kBoard;
  masks.Cells[0] = stencil::BoardMasks::kBoard;
  EXPECT_EQ(stencil::OutlineWarning("o.gko", measure()),
            "Warning: o.gko: the board covers 21 % of the outline's extent; is the outline open?");
}

TEST(EmptyPasteWarning, OnlyWithoutAWhitePixel) {
  gerber::Raster img = gerber::Raster::Create(13, 3).value();
  EXPECT_TRUE(stencil::EmptyPasteWarning("p.gtp", img));
  img.SetPixel(12, 2);  // the last pixel, past the whole words
  EXPECT_FALSE(stencil::EmptyPasteWarning("p.gtp", img));
  EXPECT_TRUE(stencil::EmptyPasteWarning("p.gtp", gerber::Raster()));
}

}  // namespace
