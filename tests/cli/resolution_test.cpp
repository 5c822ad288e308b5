// What a run keeps at low and high resolutions, through the built executable:
// a thin closed outline stays one board, printability figures come from the
// drawing, and a run that loses every opening to the resolution fails.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::RunTool;
using testing_support::SourcePath;
using testing_support::ToolPath;
using testing_support::WriteFile;

const std::string kHead = "%FSLAX46Y46*%\n%MOMM*%\n";

struct Vertex {
  float X, Y, Z;
};

std::vector<std::array<Vertex, 3>> readTriangles(const std::string& stl) {
  std::vector<std::array<Vertex, 3>> out;
  if (stl.size() < 84) {
    return out;
  }
  uint32_t n = 0;
  std::memcpy(&n, stl.data() + 80, 4);
  for (size_t i = 0; i < n && 84 + 50 * (i + 1) <= stl.size(); ++i) {
    std::array<Vertex, 3> t{};
    std::memcpy(t.data(), stl.data() + 84 + 50 * i + 12, 36);
    out.push_back(t);
  }
  return out;
}

// The pieces of a model: triangles joined where they share a vertex.
int countParts(const std::vector<std::array<Vertex, 3>>& triangles) {
  std::vector<size_t> parent(triangles.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](size_t i) {
    while (parent[i] != i) {
      i = parent[i] = parent[parent[i]];
    }
    return i;
  };
  std::map<std::tuple<float, float, float>, size_t> seen;
  for (size_t i = 0; i < triangles.size(); ++i) {
    for (const Vertex& v : triangles[i]) {
      auto [it, fresh] = seen.try_emplace({v.X, v.Y, v.Z}, i);
      if (!fresh) {
        parent[find(i)] = find(it->second);
      }
    }
  }
  int parts = 0;
  for (size_t i = 0; i < triangles.size(); ++i) {
    parts += find(i) == i ? 1 : 0;
  }
  return parts;
}

// The area of the faces at height z facing up: the sheet's top.
double topArea(const std::vector<std::array<Vertex, 3>>& triangles, float z) {
  double area = 0;
  for (const auto& t : triangles) {
    if (t[0].Z != z || t[1].Z != z || t[2].Z != z) {
      continue;
    }
    const double cross = (static_cast<double>(t[1].X) - t[0].X) * (t[2].Y - t[0].Y) -
                         (static_cast<double>(t[1].Y) - t[0].Y) * (t[2].X - t[0].X);
    area += cross > 0 ? cross / 2 : 0;
  }
  return area;
}

// A KiCad-style outline of 0.1 mm lines (40 x 30 mm, three corners rounded
// with 2 mm, one cut at 45 degrees by 3 mm, a 6 x 4 mm notch) stays one
// closed line at every resolution: the model is one part whose sheet covers
// the board inside it, within a pixel row (and the line's outer half).
TEST(Resolution, ThinClosedOutlineIsOneBoardAtEveryDPI) {
  constexpr double kPi = 3.14159265358979323846;
  const double area = 40.0 * 30 - 3 * (4 - kPi) - 4.5 - 24;
  const double perimeter = 140 - 12 + 3 * kPi + 3 * std::sqrt(2.0) - 6 + 8;
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/edge.gm1", ReadFile(SourcePath("tests/fixtures/e2e/kicad-edge.gm1")));
  // One 1 mm pad in the middle.
  WriteFile(dir + "/paste.gtp", kHead + "%ADD10R,1X1*%\nD10*\nX20000000Y15000000D03*\nM02*\n");
  for (const double dpi : {50.0, 100.0, 150.0, 200.0, 1000.0}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    const ProcessResult r =
        RunTool(dir, {"-dpi=" + std::to_string(dpi), "-mesh=solid", "paste.gtp", "edge.gm1"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stderr.find("outline"), std::string::npos) << r.Stderr;
    const auto triangles = readTriangles(ReadFile(dir + "/paste.stl"));
    EXPECT_EQ(countParts(triangles), 1);
    const double pitch = 25.4 / dpi;
    const double sheet = topArea(triangles, 0.2F) + 1;  // with the pad's opening
    EXPECT_NEAR(sheet, area, perimeter * (pitch + 0.05));
  }
}

// Printability comes from the drawing: 30 pads of 0.15 x 1.0 mm (area ratio
// 0.54 at a 0.12 mm sheet) beside 30 of 0.25 x 1.0 mm (0.83) give the same
// count at every resolution, where the model's pixels gave 35 at 300 DPI.
TEST(Resolution, AreaRatioCountsAreTheDrawingsAtEveryDPI) {
  std::string pads = kHead + "%ADD10R,0.15X1.0*%\n%ADD11R,0.25X1.0*%\n";
  for (const char* code : {"D10*\n", "D11*\n"}) {
    pads += code;
    const int y = code[1] == '1' && code[2] == '0' ? 1000000 : 3000000;
    for (int i = 0; i < 30; ++i) {
      pads += "X" + std::to_string(1000 + i * 500000) + "Y" + std::to_string(y) + "D03*\n";
    }
  }
  pads += "M02*\n";
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/fine.gtp", pads);
  const std::regex count(R"(Warning: (\d+) of (\d+) openings have an area ratio below 0\.66)");
  for (const int dpi : {300, 600, 1000, 2000, 4000}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    const ProcessResult r =
        RunTool(dir, {"-dpi=" + std::to_string(dpi), "-height=0.12", "fine.gtp"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Stderr, m, count)) << r.Stderr;
    EXPECT_EQ(m[1].str(), "30");
    EXPECT_EQ(m[2].str(), "60");
  }
}

// Shapes that all fall between pixel centres are a fatal error that says
// what to do, with nothing written; at a resolution that keeps them the same
// layer makes a model.
TEST(Resolution, EveryOpeningLostToTheResolutionIsFatal) {
  std::string pads = kHead + "%ADD10C,0.2*%\nD10*\n";
  for (int i = 0; i < 8; ++i) {
    pads += "X" + std::to_string(i) + "000000Y1000000D03*\n";
  }
  pads += "M02*\n";
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/pads.gtp", pads);
  const ProcessResult lost = RunTool(dir, {"-dpi=5", "-keep-png", "pads.gtp"});
  EXPECT_EQ(lost.ExitStatus, 1);
  EXPECT_EQ(lost.Stdout, "Parsing pads.gtp...\nRendering to internal image...\n");
  EXPECT_TRUE(std::regex_match(
      lost.Stderr, std::regex(testing_support::kTimestamp +
                              R"(Error: at 5 DPI no paste opening covers a pixel centre \(the )"
                              R"(smallest is 0\.20 mm, 0\.04 px\); use a higher -dpi\n)")))
      << lost.Stderr;
  EXPECT_EQ(testing_support::DirectoryEntries(dir), (std::set<std::string>{"pads.gtp"}));

  const ProcessResult kept = RunTool(dir, {"-dpi=300", "pads.gtp"});
  EXPECT_EQ(kept.ExitStatus, 0) << kept.Stderr;
}

}  // namespace
