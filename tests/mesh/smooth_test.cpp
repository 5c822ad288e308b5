/*
 * Tests that a mesh with smoothed walls stays true to the pixels it was made from. Most inputs are
 * drawn from a formula by Drawn, turned into a raster by Placed and meshed; the shared cases from
 * Cases() arrive ready-made. The results are held against three references: the box model for
 * volume and occupancy, the pixel staircase for distance, and the solid mesh for triangle count.
 * WallQuadsFacing picks out the walls of one direction, so that a straight edge can be shown to be
 * a single quad.
 */
#include "mesh/smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mesh/boxes.h"
#include "support/mesh_checks.h"

namespace {

using mesh::Facet;
using mesh::GenerateSmoothMesh;
using mesh::SolidMesh;
using raster::Raster;
using stencil::BoardMasks;
using stencil::Settings;
using testing_support::Cases;
using testing_support::ExpectClosedManifold;
using testing_support::Heights;
using testing_support::Inside;
using testing_support::Placed;
using testing_support::SolidCase;
using testing_support::Volume;

// Rows of w × h pixels, '#' where `material` holds at the pixel's centre.
std::vector<std::string> Drawn(int w, int h, const std::function<bool(double, double)>& material) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (material(x + 0.5, y + 0.5)) {
        rows[y][x] = '#';
      }
    }
  }
  return rows;
}

// The unit pixel edges between pixels in and out of `in` (the frame's
// outside is out), as (x0, y0, x1, y1).
std::vector<std::array<double, 4>> Staircase(const std::vector<std::vector<bool>>& in) {
  // `at` answers false outside the frame, and both loops run one step past the last pixel, so
  // material touching the right or bottom border gets its edges too. A single filled pixel gives
  // four: left and top at (0, 0), right at x = 1, bottom at y = 1. An empty grid gives none, and
  // in[0] is not read for it.
  const int h = static_cast<int>(in.size());
  const int w = h == 0 ? 0 : static_cast<int>(in[0].size());
  auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && in[y][x]; };
  std::vector<std::array<double, 4>> edges;
  for (int y = 0; y <= h; ++y) {
    for (int x = 0; x <= w; ++x) {
      if (at(x, y) != at(x - 1, y)) {
        edges.push_back({double(x), double(y), double(x), double(y + 1)});
      }
      if (at(x, y) != at(x, y - 1)) {
        edges.push_back({double(x), double(y), double(x + 1), double(y)});
      }
    }
  }
  return edges;
}

double DistanceToEdges(double x, double y, const std::vector<std::array<double, 4>>& edges) {
  double best = 1e300;
  for (const auto& e : edges) {
    const double dx = e[2] - e[0];
    const double dy = e[3] - e[1];
    // Position of the point's projection along the edge, 0 at its start and 1 at its end; the
    // clamp below makes points beyond an end measure to that end. The divisor is the squared
    // length, so an edge must not have zero length; those from Staircase are 1 long.
    double t = ((x - e[0]) * dx + (y - e[1]) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(x - e[0] - t * dx, y - e[1] - t * dy));
  }
  return best;
}

TEST(SmoothMesh, ClosedManifoldWithinHalfAPixelOfTheBoxesAndTheirOccupancy) {
  for (SolidCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const BoardMasks* masks = c.Masks ? &*c.Masks : nullptr;
    auto smooth = GenerateSmoothMesh(c.Stencil, masks, c.Values);
    ASSERT_TRUE(smooth.ok());
    auto boxes = mesh::BuildBoxes(c.Stencil, masks, c.Values);
    ASSERT_TRUE(boxes.ok());
    ExpectClosedManifold(smooth.value());

    const double p = c.Stencil.Placement().PitchMM;
    const int w = static_cast<int>(c.Stencil.Width());
    const int h = static_cast<int>(c.Stencil.Height());
    // Pixels that no run covers keep height 0, which stands for no material in the checks below.
    std::vector<double> heights(static_cast<size_t>(w * h), 0);
    double boxVolume = 0;
    for (const auto& run : boxes.value().Runs) {
      boxVolume += static_cast<double>(run.Length) * p * p * run.Height;
      for (int64_t x = run.StartX; x < run.StartX + run.Length; ++x) {
        heights[static_cast<size_t>(run.Row * w + x)] = run.Height;
      }
    }
    // Each band's area moves by at most half a pixel along its staircase.
    std::set<double> levels = {0};
    // With 0 already in the set, std::next(levels.begin()) is valid even for a case without
    // material; the band loop then does not run and the slack stays 0.
    for (const double v : heights) {
      levels.insert(v);
    }
    double slack = 0;
    for (auto it = std::next(levels.begin()); it != levels.end(); ++it) {
      std::vector<std::vector<bool>> in(h, std::vector<bool>(w));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          in[y][x] = heights[static_cast<size_t>(y * w + x)] >= *it;
        }
      }
      // A staircase edge is p long and may shift by p / 2, which changes the area by 0.5 × p² at
      // most; times the band's thickness that is volume. Levels 0, 0.2 and 2 make two bands, 0.2
      // and 1.8 thick, each with the staircase of the pixels reaching its top.
      slack += (*it - *std::prev(it)) * 0.5 * p * p * static_cast<double>(Staircase(in).size());
    }
    EXPECT_NEAR(Volume(smooth.value()), boxVolume, slack + 1e-9);

    // Every pixel centre (moved a little off the triangles' diagonals) stays
    // on its own side at every height.
    std::vector<double> zs;
    for (auto it = levels.begin(); it != levels.end(); ++it) {
      const auto next = std::next(it);
      // One probe height inside each band and one above everything: levels 0, 0.2 and 2 give 0.1,
      // 1.1 and 3. None lies on a horizontal face, where inside and outside would be ambiguous.
      zs.push_back(next == levels.end() ? *it + 1 : (*it + *next) / 2);
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double ph = heights[static_cast<size_t>(y * w + x)];
        for (const double z : zs) {
          // With those heights, a pixel 0.2 high must be inside at 0.1 and outside at 1.1 and 3,
          // and an empty pixel outside at all three.
          EXPECT_EQ(Inside(smooth.value(), (x + 0.5123) * p, (y + 0.4871) * p, z), z < ph)
              << "pixel " << x << "," << y << " at " << z;
        }
      }
    }
  }
}

// The wall quads facing along (nx, ny) within 3°, and the longest one's
// length.
std::pair<int, double> WallQuadsFacing(const SolidMesh& mesh, double nx, double ny) {
  int n = 0;
  double longest = 0;
  for (const Facet& f : mesh.Facets) {
    // Walls are the facets whose normal has a z of exactly 0. The dot product is the cosine of the
    // angle only for unit vectors, so callers pass (nx, ny) with length 1.
    if (f.Normal[2] == 0 && f.Normal[0] * nx + f.Normal[1] * ny > std::cos(3 * M_PI / 180)) {
      ++n;
      for (int i = 0; i < 3; ++i) {
        const auto& u = f.Corners[i];
        const auto& v = f.Corners[(i + 1) % 3];
        // Lengths are taken in the plane: a wall's vertical edges count 0, and its diagonal counts
        // the same as its horizontal edge, so the diagonal does not inflate the result.
        longest = std::max(longest, std::hypot(double(u[0]) - v[0], double(u[1]) - v[1]));
      }
    }
  }
  // A quad is two triangles, hence the halving.
  return {n / 2, longest};
}

TEST(SmoothMesh, StraightEdgeAtAnyAngleIsOneSegment) {
  // A sheet cut by a straight line through the frame at each angle: the
  // cut is one wall quad facing away from the material.
  for (const double degrees : {0.0, 7.0, 18.4, 26.565, 33.0, 45.0, 52.0, 63.435, 71.0, 84.0}) {
    SCOPED_TRACE(degrees);
    const double a = degrees * M_PI / 180;
    // Unit normal pointing out of the material. At 0° it is (0, -1), leaving material where y >
    // 35.31; (-ny, nx) then runs along the cut.
    const double nx = std::sin(a);
    const double ny = -std::cos(a);  // material below the line (larger y)
    const auto rows =
        Drawn(90, 70, [&](double x, double y) { return (x - 45.17) * nx + (y - 35.31) * ny < 0; });
    auto smooth = GenerateSmoothMesh(Placed(rows, 0.1), nullptr, Heights(0.2, 2));
    ASSERT_TRUE(smooth.ok());
    ExpectClosedManifold(smooth.value());
    // Nearly the cut's whole length inside the frame (9 × 7 mm).
    double tMin = -1e9;
    double tMax = 1e9;
    const double px = 45.17 * 0.1, py = 35.31 * 0.1, dx = -ny, dy = nx;
    // Clips the cut to the frame, one axis at a time, keeping the overlap of both parameter
    // ranges. At 0° only x limits it: t runs from -4.517 to 4.483, so the cut is 9 mm long and the
    // quad must exceed 8.1. A direction component of 0 is skipped, as it would divide by zero.
    for (const auto& [p0, d, hi] : {std::array<double, 3>{px, dx, 9}, {py, dy, 7}}) {
      if (d != 0) {
        const double a0 = (0 - p0) / d, a1 = (hi - p0) / d;
        tMin = std::max(tMin, std::min(a0, a1));
        tMax = std::min(tMax, std::max(a0, a1));
      }
    }
    const auto [quads, longest] = WallQuadsFacing(smooth.value(), nx, ny);
    EXPECT_EQ(quads, 1);
    EXPECT_GT(longest, 0.9 * (tMax - tMin));
  }
}

TEST(SmoothMesh, DiscsArePolylinesWithinHalfAPixelOfTheirStaircase) {
  for (const double radius : {1.3, 2.6, 4.2, 9.7, 23.4}) {
    SCOPED_TRACE(radius);
    // Leaves more than two empty pixels on every side of the disc, so the walls found are the
    // disc's own and none lies on the frame.
    const int size = static_cast<int>(2 * radius) + 7;
    const double cx = size / 2.0 + 0.23;
    const double cy = size / 2.0 - 0.17;
    auto disc = [&](double x, double y) { return std::hypot(x - cx, y - cy) < radius; };
    const auto rows = Drawn(size, size, disc);
    std::vector<std::vector<bool>> in(size, std::vector<bool>(size));
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        in[y][x] = rows[y][x] == '#';
      }
    }
    const auto staircase = Staircase(in);
    const Raster img = Placed(rows, 1);
    auto smooth = GenerateSmoothMesh(img, nullptr, Heights(0.2, 2));
    ASSERT_TRUE(smooth.ok());
    ExpectClosedManifold(smooth.value());
    size_t walls = 0;
    for (const Facet& f : smooth.value().Facets) {
      if (f.Normal[2] != 0) {
        continue;
      }
      ++walls;
      for (int i = 0; i < 3; ++i) {
        // t = 1 is left out because it is the next edge's t = 0. At a pitch of 1, millimetres
        // equal pixels, so the limit of 0.5 is half a pixel.
        for (const double t : {0.0, 0.25, 0.5, 0.75}) {
          const auto& u = f.Corners[i];
          const auto& v = f.Corners[(i + 1) % 3];
          const double x = u[0] + t * (v[0] - u[0]);
          const double y = u[1] + t * (v[1] - u[1]);
          EXPECT_LE(DistanceToEdges(x, y, staircase), 0.5 + 1e-6) << x << "," << y;
        }
      }
    }
    // Far fewer wall segments than staircase steps once the disc is large.
    if (radius > 9) {
      EXPECT_LT(walls / 2, staircase.size() / 3);
    }
  }
}

TEST(SmoothMesh, TurnedPadsTakeAFractionOfTheSolidsTriangles) {
  // A sheet with a row of 0.6 × 0.3 openings turned by 30°, at 0.02 mm pixels.
  const double a = 30 * M_PI / 180;
  const auto rows = Drawn(160, 60, [&](double x, double y) {
    for (int i = 0; i < 4; ++i) {
      const double dx = x - (25.3 + 36 * i);
      const double dy = y - 30.2;
      // Turns the offset into the opening's own axes, where it is a plain 30 × 15 pixel rectangle.
      // Turned, it reaches about 16.7 pixels to either side of its centre, so centres 36 apart
      // keep the openings separate.
      const double u = dx * std::cos(a) + dy * std::sin(a);
      const double v = -dx * std::sin(a) + dy * std::cos(a);
      if (std::fabs(u) < 15 && std::fabs(v) < 7.5) {
        return false;
      }
    }
    return true;
  });
  const Raster img = Placed(rows, 0.02);
  auto smooth = GenerateSmoothMesh(img, nullptr, Heights(0.2, 2));
  auto solid = mesh::GenerateSolidMesh(img, nullptr, Heights(0.2, 2));
  ASSERT_TRUE(smooth.ok());
  ASSERT_TRUE(solid.ok());
  ExpectClosedManifold(smooth.value());
  EXPECT_LT(smooth.value().TriangleCount() * 4, solid.value().TriangleCount());
  // Each opening's four sides: one quad each.
  EXPECT_EQ(WallQuadsFacing(smooth.value(), -std::cos(a), -std::sin(a)).first, 4);
  // The sheet's outer sides are 30° or more away from both directions tested, so the four quads
  // are one side of each opening.
  EXPECT_EQ(WallQuadsFacing(smooth.value(), std::sin(a), -std::cos(a)).first, 4);
}

TEST(SmoothMesh, NothingWithoutMaterial) {
  auto none = GenerateSmoothMesh(Placed({"...", "..."}), nullptr, Heights(0.2, 2));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().Facets.empty());
  const Raster dark = Placed({"##"});
  auto flat = GenerateSmoothMesh(dark, nullptr, Heights(0, 2));
  ASSERT_TRUE(flat.ok());
  EXPECT_TRUE(flat.value().Facets.empty());
  // 1e39 is an ordinary double but exceeds the largest float, about 3.4e38, so an error is
  // expected rather than a mesh.
  EXPECT_FALSE(GenerateSmoothMesh(dark, nullptr, Heights(1e39, 2)).ok());
}

}  // namespace
