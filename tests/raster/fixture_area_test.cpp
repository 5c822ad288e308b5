// Every hand-written fixture of tests/fixtures/gerber/MANIFEST.tsv rendered at
// 1000 DPI: the painted area against the exact area of its geometry, and the
// painted extent against the exact extent. Between them the rows cover the
// tricky cases of the format: full-circle and single-quadrant arcs, rotated
// outline and polygon primitives, polygon apertures with rotation, regions
// with arcs and several contours, macro expressions with $n= definitions,
// step and repeat, clear polarity, trailing-zero, incremental and inch files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "raster/render.h"
#include "support/process.h"
#include "support/raster_pixels.h"

namespace {

using testing_support::SourcePath;

constexpr double kDpi = 1000;
constexpr double kPixelMM = 25.4 / kDpi;

struct Row {
  std::string File;
  std::string Feature;
  double Area = 0;
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

std::vector<Row> readManifest() {
  std::ifstream in(SourcePath("tests/fixtures/gerber/MANIFEST.tsv"));
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Row r;
    std::string area, x0, y0, x1, y1;
    std::getline(fields, r.File, '\t');
    std::getline(fields, r.Feature, '\t');
    std::getline(fields, area, '\t');
    std::getline(fields, x0, '\t');
    std::getline(fields, y0, '\t');
    std::getline(fields, x1, '\t');
    std::getline(fields, y1, '\t');
    r.Area = std::stod(area);
    r.MinX = std::stod(x0);
    r.MinY = std::stod(y0);
    r.MaxX = std::stod(x1);
    r.MaxY = std::stod(y1);
    rows.push_back(r);
  }
  return rows;
}

// Painted pixels, the pixel sides between painted and unpainted pixels, and
// the painted box.
struct Measure {
  int64_t Painted = 0;
  int64_t Boundary = 0;
  testing_support::PixelBox Box;
};

Measure measure(const raster::Raster& img) {
  Measure m;
  for (int64_t y = 0; y < img.Height(); ++y) {
    for (int64_t x = 0; x < img.Width(); ++x) {
      const bool on = img.IsWhite(x, y);
      m.Boundary += on != img.IsWhite(x + 1, y) ? 1 : 0;
      m.Boundary += on != img.IsWhite(x, y + 1) ? 1 : 0;
      if (x == 0 && on) {
        ++m.Boundary;
      }
      if (y == 0 && on) {
        ++m.Boundary;
      }
    }
  }
  m.Painted = testing_support::CountWhite(img);
  m.Box = testing_support::PaintedBox(img);
  return m;
}

TEST(FixtureAreas, PaintedAreaAndExtentMatchTheExactGeometry) {
  const std::vector<Row> rows = readManifest();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.File + ": " + row.Feature);
    const auto parsed = gerber::ReadGerberFile(SourcePath("tests/fixtures/gerber/" + row.File));
    ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
    const gerber::GerberFile& file = parsed.value();
    // The frame the tool renders in: the extent widened by 5 mm and the
    // default 1 mm wall thickness.
    raster::Bounds b = raster::Extent(file);
    b.MinX -= 6;
    b.MinY -= 6;
    b.MaxX += 6;
    b.MaxY += 6;
    const auto img = raster::Render(file, kDpi, b);
    ASSERT_TRUE(img.ok()) << img.error().Message;
    const Measure m = measure(img.value());

    // The mean edge displacement in pixels: the pixel-centre rule is unbiased.
    const double exactPixels = row.Area / (kPixelMM * kPixelMM);
    const double displacement =
        m.Boundary > 0 ? (static_cast<double>(m.Painted) - exactPixels) / m.Boundary : 0.0;
    EXPECT_LE(std::fabs(displacement), 0.25)
        << "painted " << m.Painted << " px, exact " << exactPixels;

    // The painted box against the exact extent: each side within two pixels
    // (a sharp corner holds no pixel centre near its tip).
    ASSERT_GT(m.Painted, 0);
    const double tol = 2.01 * kPixelMM;
    EXPECT_NEAR(b.MinX + static_cast<double>(m.Box.X0) * kPixelMM, row.MinX, tol);
    EXPECT_NEAR(b.MinX + static_cast<double>(m.Box.X1 + 1) * kPixelMM, row.MaxX, tol);
    EXPECT_NEAR(b.MaxY - static_cast<double>(m.Box.Y0) * kPixelMM, row.MaxY, tol);
    EXPECT_NEAR(b.MaxY - static_cast<double>(m.Box.Y1 + 1) * kPixelMM, row.MinY, tol);
  }
}

}  // namespace

// KiCad 6 custom pads, whose FreePoly outline has more vertices than gerbv can
// store: the painted area against the exact areas of its three flashes (a
// RoundRect, a circle and the FreePoly by the shoelace formula of its
// vertices) and the painted extent against their boxes.
TEST(FixtureAreas, KiCadCustomPadsMatchTheirExactAreas) {
  const auto parsed = gerber::ReadGerberFile(
      SourcePath("tests/fixtures/kicad6-custom-pads/custom_pads_test-F_Paste.gtp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message;
  const gerber::GerberFile& file = parsed.value();

  double area = 0;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  auto box = [&](double x0, double y0, double x1, double y1) {
    minX = std::min(minX, x0);
    minY = std::min(minY, y0);
    maxX = std::max(maxX, x1);
    maxY = std::max(maxY, y1);
  };
  int64_t dcode = 0;
  int flashes = 0;
  for (const gerber::GerberCommand& cmd : file.Commands) {
    if (cmd.Type == gerber::CommandType::Select) {
      dcode = *cmd.D;
    }
    if (cmd.Type != gerber::CommandType::Flash) {
      continue;
    }
    ++flashes;
    const gerber::Aperture& ap = file.State.Apertures.at(dcode);
    const double x = *cmd.X;
    const double y = *cmd.Y;
    const std::vector<double>& m = ap.Modifiers;
    if (ap.Template == "C") {
      area += std::numbers::pi * m[0] * m[0] / 4;
      box(x - m[0] / 2, y - m[0] / 2, x + m[0] / 2, y + m[0] / 2);
    } else if (ap.Template == "RoundRect") {
      // Radius, then four corner centres (upright here): a rectangle grown by
      // the radius with rounded corners.
      const double r = m[0];
      const double w = m[3] - m[1] + 2 * r;
      const double h = m[6] - m[2] + 2 * r;
      area += w * h - (4 - std::numbers::pi) * r * r;
      box(x + m[1] - r, y + m[2] - r, x + m[3] + r, y + m[6] + r);
    } else if (ap.Template == "FreePoly0") {
      const std::vector<double>& p = ap.Primitives.at(0).Modifiers;  // exposure, n, x0, y0, ...
      const auto n = static_cast<size_t>(p[1]);
      double twice = 0;
      for (size_t k = 0; k < n; ++k) {
        const double x0 = p[2 + 2 * k], y0 = p[3 + 2 * k];
        const double x1 = p[4 + 2 * k], y1 = p[5 + 2 * k];
        twice += x0 * y1 - x1 * y0;
        box(x + x0, y + y0, x + x0, y + y0);
      }
      area += std::fabs(twice) / 2;
    } else {
      FAIL() << "unexpected aperture " << ap.Template;
    }
  }
  ASSERT_EQ(flashes, 3);

  // The file's own extent: the FreePoly reaches 9.5 mm beyond its flash
  // point, so the extent must hold the aperture, not only its position.
  const raster::Bounds b = raster::Extent(file);
  const auto img = raster::Render(file, kDpi, b);
  ASSERT_TRUE(img.ok()) << img.error().Message;
  const Measure m = measure(img.value());
  const double exactPixels = area / (kPixelMM * kPixelMM);
  EXPECT_LE(std::fabs((static_cast<double>(m.Painted) - exactPixels) / m.Boundary), 0.25)
      << "painted " << m.Painted << " px, exact " << exactPixels;
  const double tol = 2.01 * kPixelMM;
  EXPECT_NEAR(b.MinX + static_cast<double>(m.Box.X0) * kPixelMM, minX, tol);
  EXPECT_NEAR(b.MinX + static_cast<double>(m.Box.X1 + 1) * kPixelMM, maxX, tol);
  EXPECT_NEAR(b.MaxY - static_cast<double>(m.Box.Y0) * kPixelMM, maxY, tol);
  EXPECT_NEAR(b.MaxY - static_cast<double>(m.Box.Y1 + 1) * kPixelMM, minY, tol);
}
