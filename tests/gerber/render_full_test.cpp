// The renderer over the whole format: which files keep the plain rules (and
// then paint exactly what the literal reference painter paints), the one
// millimetre frame for files of either unit, step and repeat limits, polarity
// and the extent of arcs and apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "gerber/reference_painter.h"
#include "support/process.h"
#include "support/raster_pixels.h"
#include "support/read_text.h"

namespace {

using gerber::Bounds;
using gerber::CommandType;
using gerber::GerberFile;
using gerber::Raster;
using testing_support::CountWhite;
using testing_support::DifferingPixels;
using testing_support::PaintedBox;
using testing_support::PixelBox;
using testing_support::SourcePath;

// The raster the plain rules give, painted literally: the frame from the
// bounds at dpi / 25.4 pixels per millimetre, every flash and draw stamped by
// the reference painter at its truncated pixel position.
Raster referenceRender(const GerberFile& file, double dpi, const Bounds& b) {
  const double scale = dpi / 25.4;
  const double heightMM = b.MaxY - b.MinY;
  Raster img = Raster::Create(static_cast<int64_t>((b.MaxX - b.MinX) * scale),
                              static_cast<int64_t>(heightMM * scale))
                   .value();
  auto toPixel = [&](double x, double y) {
    return std::pair{static_cast<int64_t>((x - b.MinX) * scale),
                     static_cast<int64_t>((heightMM - (y - b.MinY)) * scale)};
  };
  double curX = 0;
  double curY = 0;
  int64_t dcode = 0;
  for (const gerber::GerberCommand& cmd : file.Commands) {
    if (cmd.Type == CommandType::Aperture) {
      dcode = *cmd.D;
      continue;
    }
    const double prevX = curX;
    const double prevY = curY;
    curX = cmd.X.value_or(curX);
    curY = cmd.Y.value_or(curY);
    const auto found = file.State.Apertures.find(dcode);
    if (found == file.State.Apertures.end()) {
      continue;
    }
    if (cmd.Type == CommandType::Flash) {
      const auto [px, py] = toPixel(curX, curY);
      reference::drawAperture(file, img, px, py, found->second, scale);
    } else if (cmd.Type == CommandType::Draw) {
      const auto [x1, y1] = toPixel(prevX, prevY);
      const auto [x2, y2] = toPixel(curX, curY);
      reference::drawLine(file, img, x1, y1, x2, y2, found->second, scale);
    }
  }
  return img;
}

// Circles and rectangles flashed and drawn (straight, slanted, modal D01, a
// zero-length draw), and macros of circles with offsets and centre lines at 0
// (with an offset), 90 and 270 degrees (centred): the plain subset.
constexpr const char* kPlainFile = R"(%FSLAX36Y36*%
%MOMM*%
%AMDOTS*
1,1,0.8,0,0*
1,1,0.4,1.2,-0.7*
21,1,1.5,0.3,0.5,1.0,0*
21,1,1.0,0.2,0,0,90*
21,1,0.6,0.1,0,0,270*%
%AMBAR*
21,1,2,0.5,0,0,0*%
%ADD10C,0.25*%
%ADD11R,1.2X0.7*%
%ADD12DOTS*%
%ADD13C,1.0*%
%ADD14BAR*%
%ADD15R,0.05X0.3*%
G01*
D10*
X0Y0D02*
X10000000Y0D01*
X13000000Y4000000D01*
Y7000000*
X2000000Y9500000D01*
D11*
X1000000Y2000000D03*
X3000000Y3500000D02*
X8000000Y5500000D01*
D12*
X5000000Y5000000D03*
X7000000Y1500000D03*
D13*
X11000000Y8000000D03*
D01*
D14*
X4000000Y8000000D03*
D15*
X9000000Y9000000D03*
X12000000Y9800000D01*
M02*
)";

TEST(PlainRules, TheClassicSubsetPaintsWhatTheLiteralPainterPaints) {
  const GerberFile file = testing_support::ReadText(kPlainFile);
  ASSERT_TRUE(gerber::IsPlainFile(file));
  const Bounds frame{-6.3, -7.1, 20.45, 16.9};
  for (const double dpi : {254.0, 1000.0, 2400.0}) {
    SCOPED_TRACE(dpi);
    const auto img = file.Render(dpi, frame);
    ASSERT_TRUE(img.ok()) << img.error().Message;
    const Raster want = referenceRender(file, dpi, frame);
    ASSERT_EQ(img.value().Width(), want.Width());
    ASSERT_EQ(img.value().Height(), want.Height());
    EXPECT_GT(CountWhite(want), 0);
    EXPECT_EQ(DifferingPixels(img.value(), want), 0);
  }
}

TEST(PlainRules, RealPlainFilesPaintWhatTheLiteralPainterPaints) {
  const char* files[] = {
      "tests/fixtures/e2e/pads.gtp",
      "tests/fixtures/kicad6-coldfire/kit-dev-coldfire-xilinx_5213-Edge_Cuts.gm1",
      "tests/fixtures/kicad6-custom-pads/custom_pads_test-Edge_Cuts.gm1",
      "tests/fixtures/gerber/operations-modal-d01.gbr",
      "tests/fixtures/gerber/stroke-rectangle-diagonal.gbr",
      "tests/fixtures/gerber/aperture-zero-diameter.gbr",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto parsed = gerber::ReadGerberFile(SourcePath(name));
    ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
    const GerberFile& file = parsed.value();
    ASSERT_TRUE(gerber::IsPlainFile(file));
    Bounds b = file.CalculateBounds();
    b.MinX -= 6;
    b.MinY -= 6;
    b.MaxX += 6;
    b.MaxY += 6;
    const auto img = file.Render(300, b);
    ASSERT_TRUE(img.ok()) << img.error().Message;
    EXPECT_EQ(DifferingPixels(img.value(), referenceRender(file, 300, b)), 0);
  }
}

TEST(PlainRules, AnythingBeyondTheSubsetSwitchesTheFileToPixelCentres) {
  struct Case {
    std::string name;
    std::string body;
    bool plain;
  };
  const std::string head = "%FSLAX36Y36*%%MOMM*%";
  const std::vector<Case> cases = {
      {"circles and rectangles", "%ADD10C,1*%%ADD11R,1X2*%D10*X0Y0D03*D11*X1Y1D01*", true},
      {"a dark polarity statement changes nothing", "%LPD*%%ADD10C,1*%D10*X0Y0D03*", true},
      {"inch units", "%MOIN*%%ADD10C,1*%D10*X0Y0D03*", false},
      {"a circle with a hole", "%ADD10C,1X0.5*%D10*X0Y0D03*", false},
      {"an obround", "%ADD10O,1X2*%D10*X0Y0D03*", false},
      {"a polygon", "%ADD10P,1X6*%D10*X0Y0D03*", false},
      {"an arc", "%ADD10C,1*%D10*G75*G03X1000000Y1000000I1000000J0D01*", false},
      {"a region", "G36*X0Y0D02*X1000000Y0D01*X0Y1000000D01*G37*", false},
      {"clear polarity", "%LPC*%%ADD10C,1*%D10*X0Y0D03*", false},
      {"step and repeat", "%SRX2Y1I1J0*%%ADD10C,1*%D10*X0Y0D03*%SR*%", false},
      {"an aperture transform", "%LR45*%%ADD10R,1X2*%D10*X0Y0D03*", false},
      {"a macro outline", "%AMT*4,1,3,0,0,1,0,0,1,0,0,0*%%ADD10T*%D10*X0Y0D03*", false},
      {"a macro circle with exposure off", "%AMT*1,1,2,0,0*1,0,1,0,0*%%ADD10T*%D10*X0Y0D03*",
       false},
      {"a centre line turned 90 degrees off the origin", "%AMT*21,1,2,1,1,0,90*%%ADD10T*%", false},
      {"a centre line turned 45 degrees", "%AMT*21,1,2,1,0,0,45*%%ADD10T*%", false},
      {"a centre line at 0 degrees off the origin", "%AMT*21,1,2,1,3,1,0*%%ADD10T*%", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gerber::IsPlainFile(testing_support::ReadText(head + c.body + "M02*")), c.plain);
  }
}

TEST(Units, AnInchOutlineAndAMillimetrePasteLayerLineUpInOneFrame) {
  auto read = [](const char* name) {
    return gerber::ReadGerberFile(SourcePath(std::string("tests/fixtures/gerber/") + name)).value();
  };
  const GerberFile outline = read("units-inch-outline.gbr");
  const GerberFile paste = read("units-mm-paste.gbr");
  Bounds b = outline.CalculateBounds();
  const Bounds p = paste.CalculateBounds();
  b = {std::min(b.MinX, p.MinX), std::min(b.MinY, p.MinY), std::max(b.MaxX, p.MaxX),
       std::max(b.MaxY, p.MaxY)};
  const Raster o = outline.Render(1000, b).value();
  const Raster q = paste.Render(1000, b).value();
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
      // A full circle from (5, 0) about (0, 0), aperture C 0.2: x and y reach
      // ±5.1, then 2 mm of padding.
      {"a full circle reaches beyond its end points",
       "%ADD10C,0.2*%D10*G75*X5000000Y0D02*G03X5000000Y0I-5000000J0D01*",
       {-7.1, -7.1, 7.1, 7.1}},
      {"a region's vertices",
       "G36*X1000000Y1000000D02*X4000000Y1000000D01*X1000000Y3000000D01*G37*",
       {-1, -1, 6, 5}},
      {"every copy of a step and repeat",
       "%ADD10R,2X2*%%SRX3Y2I5J4*%D10*X0Y0D03*%SR*%",
       {-3, -3, 13, 7}},
      {"an inch file in millimetres",
       "%MOIN*%%ADD10C,0.1*%D10*X1000000Y0D03*",
       {25.4 - 1.27 - 2, -1.27 - 2, 25.4 + 1.27 + 2, 1.27 + 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bounds got = testing_support::ReadText(head + c.body + "M02*").CalculateBounds();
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
    const Raster a = testing_support::ReadText(repeated).Render(254, frame).value();
    const Raster b = testing_support::ReadText(written).Render(254, frame).value();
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
    const auto img = file.Render(25.4, Bounds{0, 0, 10, 10});
    ASSERT_FALSE(img.ok());
    EXPECT_NE(img.error().Message.find(c.count), std::string::npos) << img.error().Message;
  }
}

TEST(Polarity, ClearObjectsPaintBlackInFileOrder) {
  // Dark square, a clear disc inside it, a dark dot inside the disc.
  const GerberFile file = testing_support::ReadText(
      "%FSLAX36Y36*%%MOMM*%%ADD10R,4X4*%%ADD11C,2*%%ADD12C,0.5*%"
      "D10*X0Y0D03*%LPC*%D11*X0Y0D03*%LPD*%D12*X0Y0D03*M02*");
  const Raster img = file.Render(254, Bounds{-5, -5, 5, 5}).value();  // 10 px per mm
  EXPECT_TRUE(img.IsWhite(50 - 15, 50));                              // square, outside the disc
  EXPECT_FALSE(img.IsWhite(50 - 7, 50));                              // cleared
  EXPECT_TRUE(img.IsWhite(50, 50));                                   // the dot on top
  EXPECT_FALSE(img.IsWhite(50 + 25, 50));                             // beyond the square
  const int64_t expected = 40 * 40 - 314 + 20;  // about 16 - π + π/16 mm² at 10 px/mm
  EXPECT_NEAR(static_cast<double>(CountWhite(img)), static_cast<double>(expected), 12);
}

}  // namespace
