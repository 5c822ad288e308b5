#include "stencil/mirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "stencil/masks.h"
#include "stencil/mesh.h"
#include "support/raster_pixels.h"

namespace {

using gerber::Raster;
using stencil::BoxModel;
using stencil::MirrorLeftRight;
using stencil::Settings;

using Vertex = std::tuple<double, double, double>;

std::set<Vertex> Vertices(const BoxModel& mesh, bool mirrorX, double frameMM) {
  std::set<Vertex> out;
  for (const stencil::Triangle& t : stencil::ToTriangleList(mesh)) {
    for (const stencil::Point3D& p : t) {
      out.insert({mirrorX ? frameMM - p.X : p.X, p.Y, p.Z});
    }
  }
  return out;
}

// An asymmetric stencil: openings of different sizes off-centre, a board
// that covers part of the frame and a wall.
struct Model {
  Raster paste = testing_support::BlankRaster(23, 11);
  stencil::BoardMasks masks;
};

// In pixels of `pitchMM`.
Model Asymmetric(double pitchMM) {
  Model m;
  m.paste.Place({pitchMM});
  m.paste.FillRect(3, 2, 6, 4);
  m.paste.FillRect(12, 5, 13, 9);
  Raster outline = testing_support::BlankRaster(23, 11);
  outline.FillRect(1, 1, 17, 10);
  m.masks = stencil::ComputeBoardMasks(testing_support::WithPitch(outline, pitchMM), 0.25);
  return m;
}

TEST(Mirror, VertexSetIsTheMirrorOfTheUnmirroredModel) {
  // Pixels of 1/8 mm keep every coordinate exact, so the sets compare exactly.
  // (Sets: a mirrored box splits its faces along the other diagonals.)
  constexpr double kPitch = 0.125;
  Settings s;
  s.StencilHeight = 0.2;
  s.WallHeight = 2;
  const Model m = Asymmetric(kPitch);
  const BoxModel plain = stencil::BuildBoxes(m.paste, &m.masks, s).value();
  BoxModel mirrored = plain;
  MirrorLeftRight(mirrored, m.paste.Width());
  const double frameMM = static_cast<double>(m.paste.Width()) * kPitch;
  EXPECT_EQ(Vertices(mirrored, false, frameMM), Vertices(plain, true, frameMM));
  EXPECT_NE(Vertices(mirrored, false, frameMM), Vertices(plain, false, frameMM));
  // Still in row order, left to right, and back where it was when mirrored twice.
  for (size_t i = 1; i < mirrored.Runs.size(); ++i) {
    const stencil::BoxRun& a = mirrored.Runs[i - 1];
    const stencil::BoxRun& b = mirrored.Runs[i];
    EXPECT_TRUE(a.Row < b.Row || (a.Row == b.Row && a.StartX + a.Length <= b.StartX)) << i;
  }
  MirrorLeftRight(mirrored, m.paste.Width());
  EXPECT_EQ(mirrored.Runs, plain.Runs);
}

TEST(Mirror, AtAnyPixelSizeTheVerticesMirrorWithinRounding) {
  constexpr double kPitch = 25.4 / 1000;
  const Settings s;
  const Model m = Asymmetric(kPitch);
  const BoxModel plain = stencil::BuildBoxes(m.paste, &m.masks, s).value();
  BoxModel mirrored = plain;
  MirrorLeftRight(mirrored, m.paste.Width());
  const double frameMM = static_cast<double>(m.paste.Width()) * kPitch;
  auto inPixels = [&](const std::set<Vertex>& v) {
    std::set<std::tuple<long, long, double>> out;
    for (const auto& [x, y, z] : v) {
      out.insert({std::lround(x / kPitch), std::lround(y / kPitch), z});
    }
    return out;
  };
  EXPECT_EQ(inPixels(Vertices(mirrored, false, frameMM)), inPixels(Vertices(plain, true, frameMM)));
}

}  // namespace
