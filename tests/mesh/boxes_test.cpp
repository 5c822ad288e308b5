/*
 * Checks how a stencil raster and its optional board masks become boxes: BuildBoxes joins pixels
 * of one height into runs along each row, and each run later expands to twelve triangles.
 * Hand-written pictures pin the height rules, and a slow pixel-by-pixel version of the same rules
 * serves as the oracle for random frames. Further tests fix the triangle order and winding, the
 * exact floating-point corners, the link to masks computed from an outline, and the errors for
 * sizes a 32-bit float cannot hold.
 */
#include "mesh/boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/raster_pixels.h"
#include "support/stencil_rows.h"

namespace {

using mesh::BoxModel;
using mesh::BoxTriangles;
using mesh::BuildBoxes;
using mesh::Point3D;
using raster::Raster;
using StripRun = mesh::BoxRun;
using mesh::Triangle;
using stencil::BoardMasks;
using stencil::Settings;
using testing_support::Heights;
using testing_support::MasksFrom;
using testing_support::StencilFrom;

// NaN > 0 is false, so a NaN height must act like height 0 and leave no box.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows are drawn one character per pixel. Without masks, BuildBoxes gets a null pointer and the
// whole raster counts as board. The wanted runs are {first x, length, y, height}, ordered by row
// and then by x.
struct RunCase {
  std::string name;
  std::vector<std::string> stencil;
  std::optional<std::vector<std::string>> masks;
  Settings settings;
  mesh::BoxRuns want;
};

TEST(Mesh, RunsFromHeights) {
  // The two heights differ, so a wall beside the sheet must split the run; the case with 0.5 for
  // both shows the merge.
  const double s = 0.2;
  const double w = 2;
  // Row 0 against its masks: x = 0 to 2 are wall, the opening at x = 1 included, giving {0, 3, 0,
  // w}; x = 3 to 5 are dark board, giving {3, 3, 0, s}; x = 6 is off the board and cuts the run; x
  // = 7 stands alone. In row 1 the dark pixel at x = 2 is off the board, so it cuts a run too.
  const std::vector<std::string> wallThenSheet = {"#.####.#", "########"};
  const std::vector<std::string> wallThenSheetMasks = {"WWWBBB.B", "BB.BWWBB"};
  const std::vector<RunCase> cases = {
      {"no dark pixel, no outline", {"....", "...."}, std::nullopt, Heights(s, w), {}},
      {"all dark rows are one box each",
       {"#####", "#####", "#####"},
       std::nullopt,
       Heights(s, w),
       {{0, 5, 0, s}, {0, 5, 1, s}, {0, 5, 2, s}}},
      {"openings cut runs; a run open at the end reaches the right edge",
       {"##..#", ".#.##"},
       std::nullopt,
       Heights(s, w),
       {{0, 2, 0, s}, {4, 1, 0, s}, {1, 1, 1, s}, {3, 2, 1, s}}},
      {"only black is material: bytes 38 and 39 are openings",
       {"ab#a#"},
       std::nullopt,
       Heights(s, w),
       {{2, 1, 0, s}, {4, 1, 0, s}}},
      {"wall wins, then stencil on board; off-board dark pixels end runs",
       wallThenSheet,
       wallThenSheetMasks,
       Heights(s, w),
       {{0, 3, 0, w},
        {3, 3, 0, s},
        {7, 1, 0, s},
        {0, 2, 1, s},
        {3, 1, 1, s},
        {4, 2, 1, w},
        {6, 2, 1, s}}},
      {"equal wall and stencil heights merge",
       wallThenSheet,
       wallThenSheetMasks,
       Heights(0.5, 0.5),
       {{0, 6, 0, 0.5}, {7, 1, 0, 0.5}, {0, 2, 1, 0.5}, {3, 5, 1, 0.5}}},
      {"stencil height 0: walls only",
       wallThenSheet,
       wallThenSheetMasks,
       Heights(0, w),
       {{0, 3, 0, w}, {4, 2, 1, w}}},
      {"negative stencil height: walls only",
       wallThenSheet,
       wallThenSheetMasks,
       Heights(-1, w),
       {{0, 3, 0, w}, {4, 2, 1, w}}},
      {"wall height 0: wall pixels are empty, even dark ones",
       wallThenSheet,
       wallThenSheetMasks,
       Heights(s, 0),
       {{3, 3, 0, s}, {7, 1, 0, s}, {0, 2, 1, s}, {3, 1, 1, s}, {6, 2, 1, s}}},
      {"negative wall height",
       {"##"},
       std::vector<std::string>{"WB"},
       Heights(s, -2),
       {{1, 1, 0, s}}},
      {"NaN heights make nothing", {"##"}, std::vector<std::string>{"WB"}, Heights(kNaN, kNaN), {}},
      {"both heights 0 with equal heights",
       {"##"},
       std::vector<std::string>{"WB"},
       Heights(0, 0),
       {}},
      {"masks without board or wall",
       {"###", "###"},
       std::vector<std::string>{"...", "..."},
       Heights(s, w),
       {}},
      {"empty raster", {}, std::nullopt, Heights(s, w), {}},
      {"raster of zero width", {"", ""}, std::nullopt, Heights(s, w), {}},
      {"raster of zero width with masks",
       {"", ""},
       std::vector<std::string>{"", ""},
       Heights(s, w),
       {}},
      {"smaller masks: pixels beyond them are off the board",
       {"####", "####", "####"},
       std::vector<std::string>{"BB", "WB"},
       Heights(s, w),
       {{0, 2, 0, s}, {0, 1, 1, w}, {1, 1, 1, s}}},
      {"larger masks are indexed in their own frame",
       {"###", "###"},
       std::vector<std::string>{"B.BWW", ".BBW.", "WWWWW"},
       Heights(s, w),
       {{0, 1, 0, s}, {2, 1, 0, s}, {1, 2, 1, s}}},
  };
  for (const RunCase& c : cases) {
    const Raster img = testing_support::WithPitch(StencilFrom(c.stencil), 0.5);
    // The optional keeps "no masks" apart from masks of zero size: the first leaves every pixel on
    // the board, the second puts every pixel off it.
    std::optional<BoardMasks> masks;
    if (c.masks) {
      masks = MasksFrom(*c.masks);
    }
    const BoxModel mesh = BuildBoxes(img, masks ? &*masks : nullptr, c.settings).value();
    EXPECT_EQ(mesh.Runs, c.want) << c.name;
    EXPECT_EQ(mesh.PitchMM, 0.5) << c.name;  // the raster's
    EXPECT_EQ(mesh.TriangleCount(), 12 * c.want.size()) << c.name;
  }
}

// The meshing rule transcribed pixel by pixel: black is material.
mesh::BoxRuns LiteralRuns(const Raster& img, const BoardMasks* masks, const Settings& s) {
  mesh::BoxRuns runs;
  const int64_t width = img.Width();
  for (int64_t y = 0; y < img.Height(); ++y) {
    // -1 means that no run is open; 0 cannot serve, since a run may start at the left edge.
    int64_t startX = -1;
    double currentHeight = 0;
    for (int64_t x = 0; x < width; ++x) {
      const bool solid = !img.IsWhite(x, y);
      bool isWall = false;
      bool inside = true;
      if (masks != nullptr) {
        // The row stride is the masks' own width, not the raster's: with masks 5 wide, pixel (1,
        // 1) is cell 6. Beyond the masks' right edge this index would name a cell of the next row,
        // so it is used only after inFrame holds.
        const size_t idx = x + masks->Width * y;
        const bool inFrame = x < masks->Width && y < masks->Height;
        isWall = inFrame && masks->isWall(idx);
        inside = inFrame && masks->isBoard(idx);
      }
      // A wall pixel takes the wall height whatever the stencil shows there, even when that height
      // is 0 or negative; it never falls back to the sheet.
      const double h = isWall ? s.WallHeight : (solid && inside ? s.StencilHeight : 0);
      // Zero, negative and NaN heights all fail this test and close an open run.
      if (h > 0) {
        if (startX == -1) {
          startX = x;
          // Heights are compared, not kinds of pixel, so wall and sheet of equal height stay in
          // one run.
          currentHeight = h;
        } else if (h != currentHeight) {
          runs.push_back({startX, x - startX, y, currentHeight});
          startX = x;
          currentHeight = h;
        }
      } else if (startX != -1) {
        runs.push_back({startX, x - startX, y, currentHeight});
        startX = -1;
        currentHeight = 0;
      }
    }
    // No later pixel closes a run that reaches the right edge, so it is stored here, before the
    // next row starts afresh.
    if (startX != -1) {
      runs.push_back({startX, width - startX, y, currentHeight});
    }
  }
  return runs;
}

TEST(Mesh, MatchesPixelByPixelRuleOnRandomRasters) {
  // The fixed seed repeats the same frames with a given standard library, so a reported iteration
  // can be reached again by running from the start.
  std::mt19937_64 rng(4242);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  // 0.2 is listed twice to make equal wall and sheet heights, and thus merged runs, more frequent.
  const double heights[] = {0.2, 2, 0, -1, 0.2};
  for (int iteration = 0; iteration < 300; ++iteration) {
    // Every other frame is wide, with long stretches of one cell and wide
    // openings: whole words of one code (and of white) as well as mixed ones.
    const bool wide = iteration % 2 == 1;
    // Widths and heights of 0 are drawn too, so empty frames are covered.
    const int64_t w = wide ? uniform(60, 300) : uniform(0, 40);
    const int64_t h = uniform(0, 12);
    Raster img = std::move(Raster::Create(w, h).value());
    for (int64_t i = uniform(0, 30); i > 0; --i) {
      // The upper limits are inclusive, so a rectangle may start at x = w or y = h, or run past an
      // edge; this relies on FillRect clipping to the frame.
      const int64_t x = uniform(0, w);
      const int64_t y = uniform(0, h);
      const uint8_t light[] = {1, 38, 255, 255};  // every painted byte is an opening
      img.FillRect(x, y, x + uniform(1, wide ? 140 : 6), y + uniform(1, 3), light[uniform(0, 3)]);
    }
    // The masks may be up to 3 columns and 2 rows smaller or larger than the raster, which
    // exercises both the off-frame rule and the separate stride.
    const int64_t mw = std::max<int64_t>(0, w + uniform(-3, 3));
    const int64_t mh = std::max<int64_t>(0, h + uniform(-2, 2));
    std::vector<uint8_t> cells;
    while (static_cast<int64_t>(cells.size()) < mw * mh) {
      const int64_t k = uniform(0, 5);
      // Of the six draws, three give board, one wall and two neither.
      const uint8_t cell = k < 3 ? BoardMasks::kBoard : k == 3 ? BoardMasks::kWall : 0;
      // A stretch ignores row ends and carries on into the next row; the second condition stops it
      // at exactly mw × mh cells.
      for (int64_t n = wide ? uniform(1, 150) : 1;
           n > 0 && static_cast<int64_t>(cells.size()) < mw * mh; --n) {
        cells.push_back(cell);
      }
    }
    const BoardMasks masks = testing_support::MasksOfBytes(mw, mh, cells);
    Settings s = Heights(heights[uniform(0, 4)], heights[uniform(0, 4)]);
    img.Place({0.0254});
    const bool withMasks = uniform(0, 3) != 0;
    const BoardMasks* m = withMasks ? &masks : nullptr;
    EXPECT_EQ(BuildBoxes(img, m, s).value().Runs, LiteralRuns(img, m, s))
        << "iteration " << iteration;
    // EXPECT_EQ does not end the test, so the loop stops itself at the first mismatch.
    if (HasFailure()) {
      break;
    }
  }
}

TEST(Mesh, BoxTrianglesInFaceOrderWithOutwardWinding) {
  // x0 = 1, x1 = 4, y0 = 2, y1 = 7, z0 = 0, z1 = 5.
  const auto tris = BoxTriangles(1, 2, 3, 5, 5);
  // The digits give x, y and z in turn, 0 for the low side and 1 for the high one: p101 is (x1,
  // y0, z1).
  const Point3D p000{1, 2, 0}, p100{4, 2, 0}, p110{4, 7, 0}, p010{1, 7, 0};
  const Point3D p001{1, 2, 5}, p101{4, 2, 5}, p111{4, 7, 5}, p011{1, 7, 5};
  const std::array<Triangle, 12> want = {{
      {p000, p010, p110},
      {p110, p100, p000},
      {p101, p111, p011},
      {p011, p001, p101},
      {p000, p100, p101},
      {p101, p001, p000},
      {p100, p110, p111},
      {p111, p101, p100},
      {p110, p010, p011},
      {p011, p111, p110},
      {p010, p000, p001},
      {p001, p011, p010},
  }};
  // This pins the order of the triangles and the vertex each starts from, not just the shape.
  EXPECT_EQ(tris, want);

  // Outward directions of the six faces: -Z, +Z, -Y, +X, +Y, -X.
  const Point3D outward[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  // Triangles come in pairs per face, hence i / 2. The cross product of two edges is the normal:
  // for triangle 0, u = (0, 5, 0) and v = (3, 5, 0) give (0, 0, -15), so along -Z it is 15 and
  // nothing is left across. The small whole numbers make the comparison with 0 exact.
  for (size_t i = 0; i < 12; ++i) {
    const Triangle& t = tris[i];
    const Point3D u{t[1].X - t[0].X, t[1].Y - t[0].Y, t[1].Z - t[0].Z};
    const Point3D v{t[2].X - t[0].X, t[2].Y - t[0].Y, t[2].Z - t[0].Z};
    const Point3D n{u.Y * v.Z - u.Z * v.Y, u.Z * v.X - u.X * v.Z, u.X * v.Y - u.Y * v.X};
    const Point3D& o = outward[i / 2];
    const double along = n.X * o.X + n.Y * o.Y + n.Z * o.Z;
    const double across = std::abs(n.X) + std::abs(n.Y) + std::abs(n.Z) - std::abs(along);
    EXPECT_GT(along, 0) << "triangle " << i;
    EXPECT_EQ(across, 0) << "triangle " << i;
  }
}

TEST(Mesh, AddBoxAppends) {
  // The list starts with one default triangle, so overwriting or clearing it would show: 1 + 12 =
  // 13.
  mesh::TriangleList list(1);
  mesh::AddBox(list, 0, 0, 1, 1, 1);
  ASSERT_EQ(list.size(), 13u);
  EXPECT_EQ(list[0], Triangle{});
  EXPECT_EQ(list[1], BoxTriangles(0, 0, 1, 1, 1)[0]);
}

// The right edge is startX × p + length × p, which differs from
// (startX + length) × p in the last bit for these numbers.
TEST(Mesh, RunCornersAreSeparateProducts) {
  BoxModel mesh;
  mesh.PitchMM = 0.0254;
  const StripRun run{1, 5, 11, 0.2};
  const double x0 = 1 * 0.0254;
  const double x1 = x0 + 5 * 0.0254;
  // If both formulas gave the same double here, the checks below could not tell them apart.
  ASSERT_NE(x1, 6 * 0.0254);
  const double y0 = 11 * 0.0254;
  const auto tris = mesh.Triangles(run);
  EXPECT_EQ(tris, BoxTriangles(x0, y0, 5 * 0.0254, 0.0254, 0.2));
  EXPECT_EQ(tris[1][0], (Point3D{x1, y0 + 0.0254, 0}));  // p110

  // The second run checks that triangles follow in the order of the runs, twelve for each.
  mesh.Runs = {run, StripRun{0, 1, 0, 2}};
  const mesh::TriangleList list = mesh::ToTriangleList(mesh);
  ASSERT_EQ(list.size(), 24u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(list[i], tris[i]);
    EXPECT_EQ(list[12 + i], BoxTriangles(0, 0, 0.0254, 0.0254, 2)[i]);
  }
}

}  // namespace

// The masks of an outline raster drive the heights: no outline pixel means
// no board and no wall, so nothing at all; a closed stroke gives wall rows
// above and below the board and wall, sheet, wall across each board row.
TEST(Mesh, HeightsFromComputedMasks) {
  // With every stencil pixel dark, the masks alone decide where material appears.
  const Raster stencilImg = std::move(Raster::Create(12, 10).value());  // all dark
  Raster outline = std::move(Raster::Create(12, 10).value());
  const Settings s = Heights(0.2, 2);
  const BoardMasks none = stencil::ComputeBoardMasks(testing_support::WithPitch(outline, 0.5), 0.5);
  EXPECT_TRUE(BuildBoxes(stencilImg, &none, s).value().Runs.empty());

  // The far edges are exclusive: the two fills cover x = 4 to 7 in rows 4 and 5.
  outline.FillRect(4, 4, 8, 5);
  outline.FillRect(4, 5, 8, 6);
  const BoardMasks ring =
      stencil::ComputeBoardMasks(testing_support::WithPitch(outline, 0.5), 0.5);  // gap 1, wall 1
  // Rows 3 and 6 start at x = 4, not 3, because the ring's diagonal corners get no wall.
  const mesh::BoxRuns want = {
      {4, 4, 3, 2},                                // wall above
      {3, 1, 4, 2}, {4, 4, 4, 0.2}, {8, 1, 4, 2},  // wall, board, wall
      {3, 1, 5, 2}, {4, 4, 5, 0.2}, {8, 1, 5, 2},  //
      {4, 4, 6, 2},                                // wall below
  };
  EXPECT_EQ(BuildBoxes(stencilImg, &ring, s).value().Runs, want);
}

namespace {

// Models the file cannot hold are errors, given before any run is stored:
// numbers beyond a 32-bit float, and heights only when they are in use.
TEST(Mesh, HeightsAndExtentsBeyondTheFilesFloats) {
  const BoardMasks walls =
      testing_support::MasksOfBytes(4, 3, std::vector<uint8_t>(12, BoardMasks::kWall));
  struct Case {
    const char* name;
    double stencil, wall, pixelToMM;
    bool withMasks;
    const char* error;  // nullptr: a mesh
  };
  // In the last case a single pixel of 1e38 mm would fit, but the frame is 4 pixels wide, and 4e38
  // exceeds the largest float of about 3.4e38.
  const Case cases[] = {
      {"stencil height 1e39", 1e39, 2, 0.1, false,
       "a stencil height of 1e+39 mm does not fit the model file's 32-bit floats"},
      {"the largest float is fine", 3.4028234663852886e38, 2, 0.1, false, nullptr},
      {"wall height without an outline is unused", 0.2, 1e300, 0.1, false, nullptr},
      {"wall height with an outline", 0.2, 1e300, 0.1, true,
       "a wall height of 1e+300 mm does not fit the model file's 32-bit floats"},
      {"pixels of 1e38 mm", 0.2, 2, 1e38, false,
       "a frame of 4e+38 mm does not fit the model file's 32-bit floats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = Heights(c.stencil, c.wall);
    const Raster dark = testing_support::WithPitch(Raster::Create(4, 3).value(), c.pixelToMM);
    const auto mesh = BuildBoxes(dark, c.withMasks ? &walls : nullptr, s);
    if (c.error == nullptr) {
      EXPECT_TRUE(mesh.ok());
    } else {
      // ASSERT leaves the test here if a mesh came back, before error() is read from it.
      ASSERT_FALSE(mesh.ok());
      EXPECT_EQ(mesh.error().Message, c.error);
    }
  }
}

}  // namespace
