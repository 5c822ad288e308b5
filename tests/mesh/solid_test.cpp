#include "mesh/solid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mesh/boxes.h"
#include "output/stl.h"
#include "support/mesh_checks.h"

namespace {

using mesh::Facet;
using mesh::GenerateSolidMesh;
using mesh::SolidMesh;
using raster::Raster;
using stencil::BoardMasks;
using stencil::Settings;
using testing_support::Cases;
using testing_support::ExpectClosedManifold;
using testing_support::Heights;
using testing_support::Inside;
using testing_support::Key;
using testing_support::KeyOf;
using testing_support::MasksFrom;
using testing_support::Placed;
using testing_support::SolidCase;
using testing_support::StencilFrom;
using testing_support::Volume;
using testing_support::WithPitch;

TEST(SolidMesh, ClosedManifoldWithTheBoxesVolumeAndOccupancy) {
  for (SolidCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const BoardMasks* masks = c.Masks ? &*c.Masks : nullptr;
    auto solid = GenerateSolidMesh(c.Stencil, masks, c.Values);
    ASSERT_TRUE(solid.ok());
    auto boxes = mesh::BuildBoxes(c.Stencil, masks, c.Values);
    ASSERT_TRUE(boxes.ok());
    ExpectClosedManifold(solid.value());

    const double p = c.Stencil.Placement().PitchMM;
    std::vector<double> heights(static_cast<size_t>(c.Stencil.Width() * c.Stencil.Height()), 0);
    double boxVolume = 0;
    for (const auto& run : boxes.value().Runs) {
      boxVolume += static_cast<double>(run.Length) * p * p * run.Height;
      for (int64_t x = run.StartX; x < run.StartX + run.Length; ++x) {
        heights[static_cast<size_t>(run.Row * c.Stencil.Width() + x)] = run.Height;
      }
    }
    // Each corner gap takes at most 2 × gap² off every band at its point.
    const double gap = mesh::kCornerGapMM;
    EXPECT_NEAR(Volume(solid.value()), boxVolume, 1e-6 * boxVolume + 1e3 * gap * gap);

    // Occupancy at each pixel centre (moved a little off the triangles'
    // diagonals) and at heights between and above the levels.
    std::set<double> levels = {0, c.Values.StencilHeight, c.Values.WallHeight};
    std::vector<double> zs;
    for (auto it = levels.begin(); it != levels.end(); ++it) {
      const auto next = std::next(it);
      zs.push_back(next == levels.end() ? *it + 1 : (*it + *next) / 2);
    }
    for (int64_t y = 0; y < c.Stencil.Height(); ++y) {
      for (int64_t x = 0; x < c.Stencil.Width(); ++x) {
        const double h = heights[static_cast<size_t>(y * c.Stencil.Width() + x)];
        for (const double z : zs) {
          if (z <= 0) {
            continue;
          }
          EXPECT_EQ(Inside(solid.value(), (x + 0.5123) * p, (y + 0.4871) * p, z), z < h)
              << "pixel " << x << "," << y << " at " << z;
        }
      }
    }
  }
}

TEST(SolidMesh, FlatFacesAndStraightWallsAreMerged) {
  // A 6 × 4 block with one opening: the top and bottom are each the ring of
  // four rectangles; the outer walls are one face per side.
  const Raster img = Placed({"######", "##..##", "######", "######"});
  auto solid = GenerateSolidMesh(img, nullptr, Heights(0.2, 2));
  ASSERT_TRUE(solid.ok());
  int up = 0;
  int down = 0;
  int walls = 0;
  for (const Facet& f : solid.value().Facets) {
    (f.Normal[2] > 0 ? up : f.Normal[2] < 0 ? down : walls) += 1;
  }
  // Rectangles: row 0, the two beside the opening, rows 2-3; the first and
  // last take the opening's corners as vertices on their edge: 4 + 2 + 2 + 4.
  EXPECT_EQ(up, 12);
  EXPECT_EQ(down, 12);
  // Top and bottom sides 2 each, the opening's sides 2 each, the left and
  // right sides 6 each (the rectangles' corners at rows 1 and 2 on them).
  EXPECT_EQ(walls, 2 + 2 + 4 * 2 + 6 + 6);
}

TEST(SolidMesh, CornerGapSeparatesDiagonalPixels) {
  // Two pixels touching at a corner stay two pieces, each closed, 1 µm apart.
  const Raster img = Placed({"#.", ".#"}, 1);
  auto solid = GenerateSolidMesh(img, nullptr, Heights(0.2, 2));
  ASSERT_TRUE(solid.ok());
  ExpectClosedManifold(solid.value());
  std::set<Key> nearCentre;
  for (const Facet& f : solid.value().Facets) {
    for (const auto& v : f.Corners) {
      if (std::fabs(v[0] - 1) < 0.01 && std::fabs(v[1] - 1) < 0.01) {
        nearCentre.insert(KeyOf({v[0], v[1], 0}));
        EXPECT_NEAR(std::fabs(v[0] - 1) + std::fabs(v[1] - 1), mesh::kCornerGapMM, 1e-7);
      }
    }
  }
  EXPECT_EQ(nearCentre.size(), 4u);  // the gap's four corners, none at the point itself
}

TEST(SolidMesh, FileRecordsHoldTheNormals) {
  const Raster img = Placed({"##"});
  auto solid = GenerateSolidMesh(img, nullptr, Heights(0.2, 2));
  ASSERT_TRUE(solid.ok());
  const std::string path = testing::TempDir() + "/solid_records.stl";
  ASSERT_FALSE(output::WriteSTL(path, solid.value()).has_value());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> bytes(84 + 50 * solid.value().Facets.size() + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_EQ(got, bytes.size() - 1);
  uint32_t count = 0;
  std::memcpy(&count, &bytes[80], 4);  // little-endian test machines
  ASSERT_EQ(count, solid.value().Facets.size());
  for (size_t i = 0; i < count; ++i) {
    float record[12];
    std::memcpy(record, &bytes[84 + 50 * i], sizeof record);
    const Facet& want = solid.value().Facets[i];
    EXPECT_EQ(0, std::memcmp(record, want.Normal.data(), 12));
    EXPECT_EQ(0, std::memcmp(record + 3, want.Corners.data(), 36));
    EXPECT_EQ(bytes[84 + 50 * i + 48], 0);
    EXPECT_EQ(bytes[84 + 50 * i + 49], 0);
  }
}

TEST(SolidMesh, NothingWithoutMaterial) {
  const Raster light = Placed({"...", "..."});
  auto none = GenerateSolidMesh(light, nullptr, Heights(0.2, 2));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().Facets.empty());
  const Raster dark = Placed({"##"});
  auto flat = GenerateSolidMesh(dark, nullptr, Heights(0, 2));
  ASSERT_TRUE(flat.ok());
  EXPECT_TRUE(flat.value().Facets.empty());
  EXPECT_FALSE(GenerateSolidMesh(dark, nullptr, Heights(1e39, 2)).ok());
}

}  // namespace
