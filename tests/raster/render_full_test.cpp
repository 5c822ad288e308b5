// The renderer over the whole format: the one millimetre frame for files of
// either unit, step and repeat limits, polarity and the extent of arcs and
// apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "raster/render.h"
#include "support/process.h"
#include "support/raster_pixels.h"
#include "support/read_text.h"

namespace {

using gerber::CommandType;
using gerber::GerberFile;
using raster::Bounds;
using raster::Raster;
using testing_support::CountWhite;
using testing_support::DifferingPixels;
using testing_support::PaintedBox;
using testing_support::PixelBox;
using testing_support::SourcePath;

TEST(Units, AnInchOutlineAndAMillimetrePasteLayerLineUpInOneFrame) {
  auto read = [](const char* name) {
    return gerber::ReadGerberFile(SourcePath(std::string("tests/fixtures/gerber/") + name)).value();
  };
  const GerberFile outline = read("units-inch-outline.gbr");
  const GerberFile paste = read("units-mm-paste.gbr");
  Bounds b = raster::Extent(outline);
  const Bounds p = raster::Extent(paste);
  b = {std::min(b.MinX, p.MinX), std::min(b.MinY, p.MinY), std::max(b.MaxX, p.MaxX),
       std::max(b.MaxY, p.MaxY)};
  const Raster o = raster::Render(outline, 1000, b).value();
  const Raster q = raster::Render(paste, 1000, b).value();
  ASSERT_EQ(o.Width(), q.Width());
  ASSERT_EQ(o.Height(), q.Height());
  // The paste layer's dots sit on the outline's corners: the painted boxes
  // (outline stroke 0.254 mm wide, dots 0.5 mm across) share their centres to
  // within a pixel.
  const PixelBox ob = PaintedBox(o);
  const PixelBox qb = PaintedBox(q);
  EXPECT_NEAR(static_cast<double>(ob.X0 + ob.X1), static_cast<double>(qb.X0 + qb.X1), 2);
  EXPECT_NEAR(static_cast<double>(ob.Y0 + ob.Y1), static_cast<double>(qb.Y0 + qb.Y1), 2);
  EXPECT_NEAR(static_cast<double>(ob.X1 - ob.X0), 2.0 * 1000 + 10, 2);  // 2 in + 0.01 in
  EXPECT_NEAR(static_cast<double>(qb.X1 - qb.X0), 50.8 / 0.0254 + 0.5 / 0.0254, 2);
}

TEST(Extent, CoversArcsRegionsCopiesAndApertures) {
  struct Case {
    std::string name;
    std::string body;
    Bounds want;
  };
  const std::string head = "%FSLAX36Y36*%%MOMM*%";
  const std::vector<Case> cases = {
      // The positions padded by 2 mm, widened only where an aperture paints
      // beyond that. A full circle from (5, 0) about (0, 0): its extreme
      // points reach ±5; the C 0.2 aperture stays inside the padding.
      {"a full circle reaches beyond its end points",
       "%ADD10C,0.2*%D10*G75*X5000000Y0D02*G03X5000000Y0I-5000000J0D01*",
       {-7, -7, 7, 7}},
      {"a region's vertices",
       "G36*X1000000Y1000000D02*X4000000Y1000000D01*X1000000Y3000000D01*G37*",
       {-1, -1, 6, 5}},
      {"every copy of a step and repeat",
       "%ADD10R,2X2*%%SRX3Y2I5J4*%D10*X0Y0D03*%SR*%",
       {-2, -2, 12, 6}},
      {"an aperture wider than the padding widens it as far as it paints",
       "%ADD10R,6X1*%D10*X0Y0D03*",
       {-3, -2, 3, 2}},
      {"a macro pad far from its flash point",
       "%AMFAR*1,1,1,9,0*%%ADD10FAR*%D10*X0Y0D03*",
       {-2, -2, 9.5, 2}},
      {"a draw's aperture at both ends",
       "%ADD10C,5*%D10*X0Y0D02*X10000000Y0D01*",
       {-2.5, -2.5, 12.5, 2.5}},
      {"an inch file in millimetres",
       "%MOIN*%%ADD10C,0.1*%D10*X1000000Y0D03*",
       {25.4 - 2, -2, 25.4 + 2, 2}},
      {"an inch aperture beyond the padding",
       "%MOIN*%%ADD10C,0.2*%D10*X1000000Y0D03*",
       {25.4 - 2.54, -2.54, 25.4 + 2.54, 2.54}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bounds got = raster::Extent(testing_support::ReadText(head + c.body + "M02*"));
    EXPECT_NEAR(got.MinX, c.want.MinX, 1e-9);
    EXPECT_NEAR(got.MinY, c.want.MinY, 1e-9);
    EXPECT_NEAR(got.MaxX, c.want.MaxX, 1e-9);
    EXPECT_NEAR(got.MaxY, c.want.MaxY, 1e-9);
  }
}

// Copies along an axis of step 0 land on one spot and are laid down once:
// the raster equals that of every copy written out in file order, with
// clear objects overlapping dark ones so that the order would show.
TEST(StepAndRepeat, CopiesOfStepZeroPaintAsWrittenOut) {
  const std::string head = "%FSLAX36Y36*%%MOMM*%%ADD10R,2X2*%%ADD11C,1.2*%%ADD12C,0.4*%";
  auto content = [](double dx, double dy) {
    auto at = [&](double x, double y) {
      return "X" + std::to_string(static_cast<int64_t>((x + dx) * 1e6)) + "Y" +
             std::to_string(static_cast<int64_t>((y + dy) * 1e6)) + "D03*";
    };
    return "%LPD*%D10*" + at(0, 0) + "%LPC*%D11*" + at(0.6, 0) + "%LPD*%D12*" + at(0.6, 0);
  };
  struct Case {
    int nx, ny;
    double sx, sy;
  };
  const Case cases[] = {{3, 1, 0, 0}, {1, 3, 0, 0}, {3, 2, 0, 1.5}, {2, 3, 1.5, 0}, {4, 4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny));
    std::string repeated = head + "%SRX" + std::to_string(c.nx) + "Y" + std::to_string(c.ny) + "I" +
                           std::to_string(c.sx) + "J" + std::to_string(c.sy) + "*%" +
                           content(0, 0) + "%SR*%M02*";
    std::string written = head;
    for (int ix = 0; ix < c.nx; ++ix) {
      for (int iy = 0; iy < c.ny; ++iy) {
        written += content(ix * c.sx, iy * c.sy);
      }
    }
    written += "M02*";
    const Bounds frame{-3, -3, 6, 6};
    const Raster a = raster::Render(testing_support::ReadText(repeated), 254, frame).value();
    const Raster b = raster::Render(testing_support::ReadText(written), 254, frame).value();
    EXPECT_GT(CountWhite(a), 0);
    EXPECT_EQ(DifferingPixels(a, b), 0);
  }
}

TEST(StepAndRepeat, TooManyCopiesAreAnErrorNamingTheCount) {
  // Each copy costs a step, plus one per command it holds, painting or not:
  // copies of nothing but moves (or of nothing) must not loop unbounded.
  struct Case {
    const char* name;
    std::string body;
    const char* count;
  };
  const std::vector<Case> cases = {
      {"flashes", "%SRX100000Y10000I0.001J0.001*%D10*X0Y0D03*X1Y1D03*%SR*%", "4000000000 commands"},
      {"moves only", "%SRX3000000Y3000000I0.1J0.1*%X1Y1D02*%SR*%", "18000000000000 commands"},
      {"an empty block", "%SRX3000000Y3000000I0.1J0.1*%%SR*%", "9000000000000 commands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GerberFile file =
        testing_support::ReadText("%FSLAX36Y36*%%MOMM*%%ADD10C,0.1*%" + c.body + "M02*");
    const auto img = raster::Render(file, 25.4, Bounds{0, 0, 10, 10});
    ASSERT_FALSE(img.ok());
    EXPECT_NE(img.error().Message.find(c.count), std::string::npos) << img.error().Message;
  }
}

TEST(Polarity, ClearObjectsPaintBlackInFileOrder) {
  // Dark square, a clear disc inside it, a dark dot inside the disc.
  const GerberFile file = testing_support::ReadText(
      "%FSLAX36Y36*%%MOMM*%%ADD10R,4X4*%%ADD11C,2*%%ADD12C,0.5*%"
      "D10*X0Y0D03*%LPC*%D11*X0Y0D03*%LPD*%D12*X0Y0D03*M02*");
  const Raster img = raster::Render(file, 254, Bounds{-5, -5, 5, 5}).value();  // 10 px per mm
  EXPECT_TRUE(img.IsWhite(50 - 15, 50));        // square, outside the disc
  EXPECT_FALSE(img.IsWhite(50 - 7, 50));        // cleared
  EXPECT_TRUE(img.IsWhite(50, 50));             // the dot on top
  EXPECT_FALSE(img.IsWhite(50 + 25, 50));       // beyond the square
  const int64_t expected = 40 * 40 - 314 + 20;  // about 16 - π + π/16 mm² at 10 px/mm
  EXPECT_NEAR(static_cast<double>(CountWhite(img)), static_cast<double>(expected), 12);
}

}  // namespace
