// Windows of a frame painted again from the objects that reach them: the
// pixels Render paints in the whole frame, and dark areas that hold every
// white pixel without touching one another.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "raster/geometry.h"
#include "raster/render.h"

namespace {

using raster::Bounds;
using raster::Raster;
using raster::WindowPainter;
using raster::geom::Window;

const std::string kHead = "%FSLAX36Y36*%%MOMM*%";

// The pixels of `w` of the whole frame that `got` paints differently (got
// holds the window's pixels from its corner).
int64_t differing(const Raster& whole, const Raster& got, const Window& w) {
  int64_t n = 0;
  for (int64_t y = w.Y0; y < w.Y1; ++y) {
    for (int64_t x = w.X0; x < w.X1; ++x) {
      n += whole.IsWhite(x, y) != got.IsWhite(x - w.X0, y - w.Y0) ? 1 : 0;
    }
  }
  return n;
}

bool touching(const Window& a, const Window& b) {
  return a.X0 <= b.X1 && b.X0 <= a.X1 && a.Y0 <= b.Y1 && b.Y0 <= a.Y1;
}

// For each drawing: its dark areas hold every white pixel of the whole
// frame's painting and touch none of the others; each area, and windows cut
// across objects, paint as the whole frame does.
TEST(WindowPainter, PaintsWindowsAsTheWholeFrame) {
  struct Case {
    std::string name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"pads apart, touching diagonally and overlapping",
       "%ADD10R,1X1*%%ADD11C,0.8*%D10*X1000000Y1000000D03*X2040000Y2040000D03*"
       "D11*X5000000Y1000000D03*X5500000Y1200000D03*X8000000Y8000000D03*"},
      {"clear objects cut dark ones and reach beyond them",
       "%ADD10R,3X2*%%ADD11C,1*%%ADD12R,9X0.4*%D10*X3000000Y3000000D03*X7000000Y3000000D03*"
       "%LPC*%D11*X3000000Y3000000D03*D12*X5000000Y3000000D03*%LPD*%D11*X5000000Y7000000D03*"},
      {"step and repeat and a block aperture",
       "%ADD10C,0.6*%%ADD11R,0.5X0.9*%%SRX3Y2I2.5J3*%D10*X1000000Y1000000D03*%SR*%"
       "%ABD20*%D11*X0Y0D03*X800000Y0D03*%AB*%D20*X2000000Y8000000D03*X6000000Y8000000D03*"},
      {"a macro with an erasing primitive, turned and mirrored",
       "%AMRING*1,1,1.6,0,0*1,0,0.8,0,0*21,1,2,0.3,0,0,30*%%ADD10RING*%D10*"
       "X2000000Y2000000D03*%LR30*%%LMXY*%X6000000Y2000000D03*%LR0*%%LMN*%"},
      {"draws, arcs and a region with an arc",
       "%ADD10C,0.3*%%ADD11R,0.4X0.2*%%ADD12P,0.5X5*%D10*X1000000Y1000000D02*"
       "X8000000Y1500000D01*G75*G03X8000000Y5500000I0J2000000D01*D11*X1000000Y3000000D02*"
       "X3000000Y6000000D01*D12*X4000000Y8500000D02*X9000000Y8500000D01*"
       "G36*X2000000Y6500000D02*X4000000Y6500000D01*G02X4000000Y4500000I0J-1000000D01*G37*"},
      {"a drawing with no dark object", "%ADD10C,1*%%LPC*%D10*X2000000Y2000000D03*"},
  };
  const Bounds frame{-1, -1, 11, 11};
  for (const double dpi : {600.0, 2000.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at " + std::to_string(dpi) + " DPI");
      auto file = gerber::ReadGerber(kHead + c.body + "M02*");
      ASSERT_TRUE(file.ok()) << file.error().Message;
      const Raster whole = raster::Render(file.value(), dpi, frame).value();
      std::optional<WindowPainter> painter =
          WindowPainter::Record(file.value(), dpi, frame, int64_t{1} << 30);
      ASSERT_TRUE(painter);
      const Window f = painter->Frame();
      ASSERT_EQ(f.X1, whole.Width());
      ASSERT_EQ(f.Y1, whole.Height());
      const std::vector<Window> areas = painter->DarkAreas();
      for (size_t i = 0; i < areas.size(); ++i) {
        for (size_t j = i + 1; j < areas.size(); ++j) {
          EXPECT_FALSE(touching(areas[i], areas[j])) << i << " and " << j;
        }
      }
      int64_t outside = 0;
      for (int64_t y = 0; y < whole.Height(); ++y) {
        for (int64_t x = 0; x < whole.Width(); ++x) {
          bool held = false;
          for (const Window& a : areas) {
            held = held || (x >= a.X0 && x < a.X1 && y >= a.Y0 && y < a.Y1);
          }
          outside += whole.IsWhite(x, y) && !held ? 1 : 0;
        }
      }
      EXPECT_EQ(outside, 0);
      std::vector<Window> windows = areas;
      // Windows of every size cut across the objects, the whole frame among them.
      const int64_t w = f.X1;
      const int64_t h = f.Y1;
      windows.push_back(f);
      windows.push_back({w / 3, h / 4, w / 3 + 7, h / 4 + 300});
      windows.push_back({0, h / 2, w, h / 2 + 1});
      windows.push_back({w / 5, h / 5, w / 2, h / 2});
      windows.push_back({w - 3, h - 3, w, h});
      WindowPainter::Brush brush = painter->MakeBrush();
      Raster spare;  // the window painted last: each is painted in its memory too
      for (const Window& win : windows) {
        auto got = painter->Paint(win, brush);
        ASSERT_TRUE(got.ok()) << got.error().Message;
        ASSERT_EQ(got.value().Width(), win.X1 - win.X0);
        ASSERT_EQ(got.value().Height(), win.Y1 - win.Y0);
        EXPECT_EQ(differing(whole, got.value(), win), 0)
            << win.X0 << "," << win.Y0 << " to " << win.X1 << "," << win.Y1;
        auto reused = painter->Paint(win, brush, std::move(spare));
        ASSERT_TRUE(reused.ok()) << reused.error().Message;
        ASSERT_EQ(reused.value().Width(), win.X1 - win.X0);
        ASSERT_EQ(reused.value().Height(), win.Y1 - win.Y0);
        EXPECT_EQ(differing(whole, reused.value(), win), 0)
            << "in a spare's memory: " << win.X0 << "," << win.Y0 << " to " << win.X1 << ","
            << win.Y1;
        spare = std::move(reused).value();
      }
    }
  }
}

// A negative image inverts the file's extent once painted: its windows
// cannot be told from their objects.
TEST(WindowPainter, RefusesNegativeImagesAndOversizedRecords) {
  const std::string pads = "%ADD10C,1*%D10*X2000000Y2000000D03*X6000000Y2000000D03*M02*";
  const Bounds frame{-1, -1, 11, 11};
  auto negative = gerber::ReadGerber(kHead + "%IPNEG*%" + pads);
  ASSERT_TRUE(negative.ok());
  EXPECT_FALSE(WindowPainter::Record(negative.value(), 600, frame, int64_t{1} << 30));
  auto positive = gerber::ReadGerber(kHead + pads);
  ASSERT_TRUE(positive.ok());
  EXPECT_TRUE(WindowPainter::Record(positive.value(), 600, frame, int64_t{1} << 30));
  EXPECT_FALSE(WindowPainter::Record(positive.value(), 600, frame, 16));
}

}  // namespace
