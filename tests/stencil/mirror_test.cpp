#include "stencil/mirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "mesh/boxes.h"
#include "mesh/solid.h"
#include "stencil/masks.h"
#include "support/raster_pixels.h"

namespace {

using mesh::BoxModel;
using raster::Raster;
using stencil::MirrorLeftRight;
using stencil::Settings;

using Vertex = std::tuple<double, double, double>;

std::set<Vertex> Vertices(const BoxModel& mesh, bool mirrorX, double frameMM) {
  std::set<Vertex> out;
  for (const mesh::Triangle& t : mesh::ToTriangleList(mesh)) {
    for (const mesh::Point3D& p : t) {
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

Model Mirrored(double pitchMM) {
  Model m = Asymmetric(pitchMM);
  MirrorLeftRight(m.paste);
  MirrorLeftRight(m.masks);
  return m;
}

TEST(Mirror, BoxesOfTheMirroredMapAreTheMirrorOfTheBoxes) {
  // Pixels of 1/8 mm keep every coordinate exact, so the sets compare exactly.
  // (Sets: a mirrored box splits its faces along the other diagonals.)
  constexpr double kPitch = 0.125;
  const Settings s;
  const Model plainMap = Asymmetric(kPitch);
  const Model mirroredMap = Mirrored(kPitch);
  const BoxModel plain = mesh::BuildBoxes(plainMap.paste, &plainMap.masks, s).value();
  const BoxModel mirrored = mesh::BuildBoxes(mirroredMap.paste, &mirroredMap.masks, s).value();
  const double frameMM = static_cast<double>(plainMap.paste.Width()) * kPitch;
  EXPECT_EQ(Vertices(mirrored, false, frameMM), Vertices(plain, true, frameMM));
  EXPECT_NE(Vertices(mirrored, false, frameMM), Vertices(plain, false, frameMM));

  // Mirrored twice, the map is back as it was.
  Model twice = Mirrored(kPitch);
  MirrorLeftRight(twice.paste);
  MirrorLeftRight(twice.masks);
  EXPECT_EQ(testing_support::DifferingPixels(twice.paste, plainMap.paste), 0);
  EXPECT_EQ(twice.masks.Cells, plainMap.masks.Cells);
}

TEST(Mirror, AtAnyPixelSizeTheBoxesMirrorWithinRounding) {
  constexpr double kPitch = 25.4 / 1000;
  const Settings s;
  const Model plainMap = Asymmetric(kPitch);
  const Model mirroredMap = Mirrored(kPitch);
  const BoxModel plain = mesh::BuildBoxes(plainMap.paste, &plainMap.masks, s).value();
  const BoxModel mirrored = mesh::BuildBoxes(mirroredMap.paste, &mirroredMap.masks, s).value();
  const double frameMM = static_cast<double>(plainMap.paste.Width()) * kPitch;
  auto inPixels = [&](const std::set<Vertex>& v) {
    std::set<std::tuple<long, long, double>> out;
    for (const auto& [x, y, z] : v) {
      out.insert({std::lround(x / kPitch), std::lround(y / kPitch), z});
    }
    return out;
  };
  EXPECT_EQ(inPixels(Vertices(mirrored, false, frameMM)), inPixels(Vertices(plain, true, frameMM)));
}

TEST(Mirror, TheSolidOfTheMirroredMapIsTheMirrorOfTheSolid) {
  // Corners touching diagonally (cut back by the corner gap) mirror too.
  constexpr double kPitch = 0.125;
  const Settings s;
  Model plainMap = Asymmetric(kPitch);
  plainMap.paste.FillRect(6, 4, 7, 5);
  Model mirroredMap = Asymmetric(kPitch);
  mirroredMap.paste.FillRect(6, 4, 7, 5);
  MirrorLeftRight(mirroredMap.paste);
  MirrorLeftRight(mirroredMap.masks);
  const mesh::SolidMesh plain = mesh::GenerateSolidMesh(plainMap.paste, &plainMap.masks, s).value();
  const mesh::SolidMesh mirrored =
      mesh::GenerateSolidMesh(mirroredMap.paste, &mirroredMap.masks, s).value();
  const double frameMM = static_cast<double>(plainMap.paste.Width()) * kPitch;
  // On a grid of 10 nm: every coordinate is a multiple of it, far from the
  // floats' rounding.
  auto grid = [&](const mesh::SolidMesh& mesh, bool mirrorX) {
    std::set<std::tuple<long, long, long>> out;
    for (const mesh::Facet& f : mesh.Facets) {
      for (const auto& c : f.Corners) {
        const double x = mirrorX ? frameMM - c[0] : c[0];
        out.insert({std::lround(x * 1e5), std::lround(c[1] * 1e5), std::lround(c[2] * 1e5)});
      }
    }
    return out;
  };
  EXPECT_EQ(grid(mirrored, false), grid(plain, true));
  EXPECT_EQ(mirrored.Facets.size(), plain.Facets.size());
}

}  // namespace
