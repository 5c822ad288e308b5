// The checks every closed surface model passes: closed, edge-manifold,
// consistently oriented, one fan per vertex, unit normals; its volume; the
// inside test; and the table of height maps both surface meshers are run on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mesh/solid.h"
#include "support/raster_pixels.h"
#include "support/stencil_rows.h"

namespace testing_support {

using mesh::Facet;
using mesh::SolidMesh;
using raster::Raster;
using stencil::BoardMasks;
using stencil::Settings;

// '#' dark (material), '.' light (an opening), in pixels of `pitchMM`.
inline Raster Placed(const std::vector<std::string>& rows, double pitchMM = 0.5) {
  return WithPitch(StencilFrom(rows), pitchMM);
}

// The checker: vertices are identified by their stored 32-bit positions, as
// readers merge them.
using Key = std::array<uint32_t, 3>;
inline Key KeyOf(const std::array<float, 3>& p) {
  Key k;
  std::memcpy(k.data(), p.data(), sizeof k);
  return k;
}

struct Vec {
  double X, Y, Z;
};
inline Vec Sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
inline Vec Cross(Vec a, Vec b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

// Every directed edge once and its reverse once (closed, edge-manifold,
// consistently oriented); at every vertex its triangles form one fan (no two
// pieces share a vertex); no degenerate or repeated triangle; every normal a
// unit vector along the triangle's own.
inline void ExpectClosedManifold(const SolidMesh& mesh) {
  std::map<std::pair<Key, Key>, int> edges;
  std::map<Key, std::map<Key, Key>> fans;  // vertex -> (next corner -> the one after)
  std::set<std::array<Key, 3>> seen;
  int bad = 0;
  for (const Facet& f : mesh.Facets) {
    const Key k[3] = {KeyOf(f.Corners[0]), KeyOf(f.Corners[1]), KeyOf(f.Corners[2])};
    if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) {
      ADD_FAILURE() << "triangle with a repeated vertex";
      continue;
    }
    std::array<Key, 3> sorted = {k[0], k[1], k[2]};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(seen.insert(sorted).second) << "repeated triangle";
    const Vec n = Cross(Sub(f.Corners[1], f.Corners[0]), Sub(f.Corners[2], f.Corners[0]));
    const double len = std::sqrt(n.X * n.X + n.Y * n.Y + n.Z * n.Z);
    EXPECT_GT(len, 0) << "degenerate triangle";
    const double nl =
        std::sqrt(double(f.Normal[0]) * f.Normal[0] + double(f.Normal[1]) * f.Normal[1] +
                  double(f.Normal[2]) * f.Normal[2]);
    EXPECT_NEAR(nl, 1, 1e-6);
    const double dot = (n.X * f.Normal[0] + n.Y * f.Normal[1] + n.Z * f.Normal[2]) / len;
    if (!(dot > 0.999)) {
      ++bad;
    }
    for (int i = 0; i < 3; ++i) {
      ++edges[{k[i], k[(i + 1) % 3]}];
      auto& fan = fans[k[i]];
      EXPECT_TRUE(fan.emplace(k[(i + 1) % 3], k[(i + 2) % 3]).second) << "vertex not manifold";
    }
  }
  EXPECT_EQ(bad, 0) << "normals that disagree with their triangle";
  int open = 0;
  for (const auto& [e, n] : edges) {
    const auto back = edges.find({e.second, e.first});
    if (n != 1 || back == edges.end() || back->second != 1) {
      ++open;
    }
  }
  EXPECT_EQ(open, 0) << "edges not shared by exactly two triangles of opposite direction";
  int pinched = 0;
  for (const auto& [v, fan] : fans) {
    // Follow the fan from one corner: a single cycle through all of them.
    Key at = fan.begin()->first;
    size_t steps = 0;
    do {
      const auto next = fan.find(at);
      if (next == fan.end()) {
        break;
      }
      at = next->second;
      ++steps;
    } while (at != fan.begin()->first && steps <= fan.size());
    if (steps != fan.size()) {
      ++pinched;
    }
  }
  EXPECT_EQ(pinched, 0) << "vertices where two sheets of surface meet";
}

inline double Volume(const SolidMesh& mesh) {
  double v = 0;
  for (const Facet& f : mesh.Facets) {
    const auto& a = f.Corners[0];
    const auto& b = f.Corners[1];
    const auto& c = f.Corners[2];
    const Vec n = Cross({double(b[0]), double(b[1]), double(b[2])},
                        {double(c[0]), double(c[1]), double(c[2])});
    v += (double(a[0]) * n.X + double(a[1]) * n.Y + double(a[2]) * n.Z) / 6;
  }
  return v;
}

// Inside test by a ray upwards from (x, y, z): the crossings of the faces
// above; (x, y) lies off every edge the test is used with.
inline bool Inside(const SolidMesh& mesh, double x, double y, double z) {
  int crossings = 0;
  for (const Facet& f : mesh.Facets) {
    const auto& a = f.Corners[0];
    const auto& b = f.Corners[1];
    const auto& c = f.Corners[2];
    if (f.Normal[2] == 0 || a[2] <= z) {
      continue;  // walls are parallel to the ray; flat faces are level
    }
    auto side = [&](const std::array<float, 3>& p, const std::array<float, 3>& q) {
      return (double(q[0]) - p[0]) * (y - p[1]) - (double(q[1]) - p[1]) * (x - p[0]);
    };
    const double s0 = side(a, b);
    const double s1 = side(b, c);
    const double s2 = side(c, a);
    if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) {
      ++crossings;
    }
  }
  return crossings % 2 == 1;
}

struct SolidCase {
  std::string Name;
  Raster Stencil;
  std::optional<BoardMasks> Masks;
  Settings Values;
};

inline std::vector<SolidCase> Cases() {
  std::vector<SolidCase> cases;
  auto add = [&](std::string name, const std::vector<std::string>& stencil,
                 std::optional<std::vector<std::string>> masks, Settings s) {
    std::optional<BoardMasks> m;
    if (masks) {
      m = MasksFrom(*masks);
    }
    cases.push_back(SolidCase{std::move(name), Placed(stencil), std::move(m), s});
  };
  const Settings sheet = Heights(0.2, 2);
  add("one pixel", {"#"}, std::nullopt, sheet);
  add("sheet with openings touching the frame edge",
      {"..####", "#..###", "######", "#.#..#", "######", "###..."}, std::nullopt, sheet);
  add("touching corners", {"#.#.", ".#..", "#..#", "..#."}, std::nullopt, sheet);
  add("pixel checkerboard", {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#."}, std::nullopt,
      sheet);
  add("one-pixel webs and holes",
      {"#######", "#.#.#.#", "#######", "##.#.##", "#.###.#", "#######"}, std::nullopt, sheet);
  const std::vector<std::string> board = {"WWWWWW.", "WBBBBW.", "WBBBBWW", "WBBBBBW", "WWWWWWW"};
  const std::vector<std::string> paste = {"#######", "##..###", "##.####", "#####.#", "#######"};
  add("wall meeting sheet", paste, board, sheet);
  add("wall lower than sheet", paste, board, Heights(2, 0.5));
  add("wall and sheet of one height merge", paste, board, Heights(0.3, 0.3));
  add("wall only", paste, board, Heights(0, 1.5));
  add("diagonal wall and sheet", {"#####", "#####", "#####", "#####"},
      std::vector<std::string>{"W.B.W", "BWB..", "W.W.B", ".BWBW"}, sheet);
  // Diamonds at both ends of a straight wall edge between two rows: the
  // bottom faces on either side of it must cut at the same rows.
  add("diagonals above and below a straight edge", {"####", "####", "####", "####"},
      std::vector<std::string>{"B.WB", "BWBB", ".WBB", "B.WB"}, sheet);
  // Random rasters: openings and, with masks, wall and off-board pixels.
  std::mt19937 rng(13);
  for (int i = 0; i < 16; ++i) {
    const int w = 1 + static_cast<int>(rng() % 18);  // past a word of eight grid points
    const int h = 1 + static_cast<int>(rng() % 11);
    std::vector<std::string> s(h, std::string(w, '#'));
    std::vector<std::string> m(h, std::string(w, 'B'));
    for (auto& row : s) {
      for (char& c : row) {
        c = rng() % 3 == 0 ? '.' : '#';
      }
    }
    for (auto& row : m) {
      for (char& c : row) {
        const unsigned r = rng() % 4;
        c = r == 0 ? 'W' : r == 1 ? '.' : 'B';
      }
    }
    const Settings heights[3] = {sheet, Heights(1, 0.4), Heights(0.5, 0.5)};
    add("random " + std::to_string(i), s, i % 4 == 3 ? std::nullopt : std::optional(m),
        heights[i % 3]);
  }
  return cases;
}

}  // namespace testing_support
