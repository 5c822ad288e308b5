// The legacy image parameters: IPNEG inverts the image within the file's
// extent; MI, SF, OF, IR and AS map the whole image, in that order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gerber/model.h"
#include "raster/render.h"
#include "support/raster_pixels.h"
#include "support/read_text.h"

namespace {

using raster::Bounds;
using raster::Raster;
using testing_support::CountWhite;
using testing_support::DifferingPixels;
using testing_support::ReadText;

const std::string kHead = "%FSLAX36Y36*%%MOMM*%";

// An L of two rectangles as regions, (1, 1)-(3, 1.6) and (1, 1)-(1.6, 2.4),
// and a 0.8 x 0.4 rectangle flashed at (2.5, 2.2): nothing in it is symmetric.
const std::string kDrawing =
    "G36*X1000000Y1000000D02*X3000000Y1000000D01*X3000000Y1600000D01*X1000000Y1600000D01*G37*"
    "G36*X1000000Y1000000D02*X1600000Y1000000D01*X1600000Y2400000D01*X1000000Y2400000D01*G37*"
    "%ADD10R,0.8X0.4*%D10*X2500000Y2200000D03*";

const Bounds kFrame{-8, -8, 8, 8};

Raster render(const std::string& text) {
  return raster::Render(ReadText(text), 254, kFrame).value();
}

TEST(ImageParameters, MapTheWholeImageInTheirFixedOrder) {
  struct Case {
    std::string name;
    std::string parameters;
    // The same image written out: the L and the rectangle where the map puts them.
    std::string want;
  };
  auto l = [](double x0, double y0, double x1, double y1) {
    auto c = [](double v) { return std::to_string(static_cast<long long>(v * 1e6)); };
    return "G36*X" + c(x0) + "Y" + c(y0) + "D02*X" + c(x1) + "Y" + c(y0) + "D01*X" + c(x1) + "Y" +
           c(y1) + "D01*X" + c(x0) + "Y" + c(y1) + "D01*G37*";
  };
  const std::vector<Case> cases = {
      {"OF moves the image", "%OFA1B-2*%",
       l(2, -1, 4, -0.4) + l(2, -1, 2.6, 0.4) + "%ADD10R,0.8X0.4*%D10*X3500000Y200000D03*"},
      {"MI A1 mirrors x", "%MIA1B0*%",
       l(-3, 1, -1, 1.6) + l(-1.6, 1, -1, 2.4) + "%ADD10R,0.8X0.4*%D10*X-2500000Y2200000D03*"},
      {"SF scales about the origin, apertures too", "%SFA2B1*%",
       l(2, 1, 6, 1.6) + l(2, 1, 3.2, 2.4) + "%ADD10R,1.6X0.4*%D10*X5000000Y2200000D03*"},
      {"IR90 turns counter-clockwise", "%IR90*%",
       l(-1.6, 1, -1, 3) + l(-2.4, 1, -1, 1.6) + "%ADD10R,0.4X0.8*%D10*X-2200000Y2500000D03*"},
      {"AS AYBX swaps the axes", "%ASAYBX*%",
       l(1, 1, 1.6, 3) + l(1, 1, 2.4, 1.6) + "%ADD10R,0.4X0.8*%D10*X2200000Y2500000D03*"},
      {"mirror, then scale, then offset, then rotation", "%IR90*%%OFA1B0*%%SFA2B1*%%MIA1B0*%",
       // x -> -x -> -2x -> -2x + 1, then (x, y) -> (-y, x).
       l(-1.6, -5, -1, -1) + l(-2.4, -2.2, -1, -1) + "%ADD10R,0.4X1.6*%D10*X-2200000Y-4000000D03*"},
      {"defaults change nothing", "%OFA0B0*%%SFA1.0B1.0*%%MIA0B0*%%IR0*%%ASAXBY*%%LNTOP*%%IPPOS*%",
       kDrawing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Raster got = render(kHead + c.parameters + kDrawing + "M02*");
    const Raster want = render(kHead + c.want + "M02*");
    EXPECT_GT(CountWhite(want), 100);
    EXPECT_EQ(DifferingPixels(got, want), 0);
  }
}

TEST(ImageParameters, TheExtentFollowsTheMap) {
  const Bounds plain = raster::Extent(ReadText(kHead + kDrawing + "M02*"));
  const Bounds moved = raster::Extent(ReadText(kHead + "%OFA10B-5*%" + kDrawing + "M02*"));
  EXPECT_DOUBLE_EQ(moved.MinX, plain.MinX + 10);
  EXPECT_DOUBLE_EQ(moved.MaxX, plain.MaxX + 10);
  EXPECT_DOUBLE_EQ(moved.MinY, plain.MinY - 5);
  EXPECT_DOUBLE_EQ(moved.MaxY, plain.MaxY - 5);
  const Bounds turned = raster::Extent(ReadText(kHead + "%IR180*%" + kDrawing + "M02*"));
  EXPECT_NEAR(turned.MinX, -plain.MaxX, 1e-9);
  EXPECT_NEAR(turned.MaxY, -plain.MinY, 1e-9);
}

// IPNEG: within the file's own extent (its positions padded by 2 mm) the
// image is inverted, outside it the frame stays black.
TEST(ImageParameters, NegativeImageIsInvertedWithinTheFilesExtent) {
  const std::string text = kHead + "%IPNEG*%" + kDrawing + "M02*";
  const gerber::GerberFile file = ReadText(text);
  EXPECT_TRUE(file.State.Image.Negative);
  const Raster got = raster::Render(file, 254, kFrame).value();
  const Raster positive = render(kHead + kDrawing + "M02*");
  // The extent, (-1, -1)-(5, 4.4) mm: columns 70-129, rows 36-89 at 0.1 mm.
  const Bounds e = raster::Extent(file);
  ASSERT_NEAR(e.MinX, -1, 1e-9);
  ASSERT_NEAR(e.MaxY, 4.4, 1e-9);
  int64_t inverted = 0;
  for (int64_t y = 0; y < got.Height(); ++y) {
    for (int64_t x = 0; x < got.Width(); ++x) {
      const bool inside = x >= 70 && x < 130 && y >= 36 && y < 90;
      const bool want = inside ? !positive.IsWhite(x, y) : false;
      ASSERT_EQ(got.IsWhite(x, y), want) << x << ", " << y;
      inverted += inside ? 1 : 0;
    }
  }
  EXPECT_EQ(inverted, 60 * 54);
}

}  // namespace
