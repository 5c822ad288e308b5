// The print check: a plate written here as boxes with G-code drawn by hand
// (the reading of moves and layers, the stroke widths, the matching of holes
// to openings), and a small plate made by the tool and sliced by PrusaSlicer
// (skipped when it is missing, except under FERRO_CI).
#ifdef PRINT_CHECK_EXE

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::ToolPath;
using testing_support::WriteFile;

struct Box {
  double X0, Y0, X1, Y1, Z1;
};

// A binary STL of closed boxes standing on z = 0.
std::string BoxesStl(const std::vector<Box>& boxes) {
  std::string out(80, '\0');
  const uint32_t count = static_cast<uint32_t>(boxes.size() * 12);
  out.append(reinterpret_cast<const char*>(&count), 4);
  auto facet = [&](const float(&v)[3][3]) {
    const float zero[3] = {0, 0, 0};
    out.append(reinterpret_cast<const char*>(zero), 12);
    out.append(reinterpret_cast<const char*>(v), 36);
    out.append(2, '\0');
  };
  for (const auto& b : boxes) {
    const float x[2] = {static_cast<float>(b.X0), static_cast<float>(b.X1)};
    const float y[2] = {static_cast<float>(b.Y0), static_cast<float>(b.Y1)};
    const float z[2] = {0, static_cast<float>(b.Z1)};
    auto corner = [&](int i) { return std::array<float, 3>{x[i & 1], y[(i >> 1) & 1], z[i >> 2]}; };
    // Six faces as corner indices (bit 0: x, bit 1: y, bit 2: z), two triangles each.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      for (const auto& tri : {std::array<int, 3>{f[0], f[1], f[2]}, {f[0], f[2], f[3]}}) {
        float v[3][3];
        for (int k = 0; k < 3; ++k) {
          const auto c = corner(tri[static_cast<size_t>(k)]);
          std::memcpy(v[k], c.data(), 12);
        }
        facet(v);
      }
    }
  }
  return out;
}

// A 10 x 4 mm plate 0.2 mm thick with four 1 x 1 mm openings at x = 1, 3, 5, 7.
std::vector<Box> Plate() {
  std::vector<Box> boxes = {{0, 0, 10, 1.5, 0.2}, {0, 2.5, 10, 4, 0.2}};
  for (const auto& [x0, x1] :
       std::vector<std::pair<double, double>>{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 10}}) {
    boxes.push_back({x0, 1.5, x1, 2.5, 0.2});
  }
  return boxes;
}

// G-code of rows of strokes of width kWidth on the plate: the spans of x of
// every row are painted, with round ends drawn back by half the width.
constexpr double kWidth = 0.1;
constexpr double kFilament = 1.75;

struct GcodeWriter {
  GcodeWriter() { Text.precision(10); }
  std::ostringstream Text;
  double E = 0;
  bool RelativeE = false;
  double Dx = 0, Dy = 0;  // where the slicer put the plate

  void Layer(double z, double h) {
    Text << ";LAYER_CHANGE\n;Z:" << z << "\n;HEIGHT:" << h << "\nG1 Z" << z << " F600\n";
    Height = h;
  }
  void Stroke(double x0, double y, double x1) {
    const double area = std::numbers::pi * kFilament * kFilament / 4;
    const double len = x1 - x0;
    const double de = (kWidth - Height * (1 - std::numbers::pi / 4)) * len * Height / area;
    Text << "G1 X" << x0 + Dx << " Y" << y + Dy << " F7800\n";  // travel
    E += de;
    Text << ";WIDTH:" << kWidth << "\nG1 X" << x1 + Dx << " Y" << y + Dy << " E"
         << (RelativeE ? de : E) << "\n";
  }
  // Rows over the plate; `open(y)` gives the spans of x left unpainted at row y.
  void Fill(const std::function<std::vector<std::pair<double, double>>(double)>& open) {
    for (double y = kWidth / 2; y < 4; y += kWidth) {
      double x = 0;
      auto spans = open(y);
      spans.emplace_back(10, 10);
      for (const auto& [a, b] : spans) {
        if (a - x > kWidth) {
          Stroke(x + kWidth / 2, y, a - kWidth / 2);
        }
        x = b;
      }
    }
  }
  double Height = 0.1;
};

// The openings the hand-made print keeps: the first on its own, the second
// and third merged (their web left out), the fourth printed over.
std::string PlateGcode(bool relativeE, double dx, double dy) {
  GcodeWriter w;
  w.RelativeE = relativeE;
  w.Dx = dx;
  w.Dy = dy;
  w.Text << "G21\nG90\n" << (relativeE ? "M83\n" : "M82\n") << "G92 E0\n";
  auto inRow = [](double y) { return y > 1.5 && y < 2.5; };
  for (const double z : {0.1, 0.2}) {
    w.Layer(z, 0.1);
    w.Fill([&](double y) {
      return inRow(y) ? std::vector<std::pair<double, double>>{{1, 2}, {3, 6}}
                      : std::vector<std::pair<double, double>>{};
    });
    // A retraction, a travel across the first opening and a wipe (E going back).
    w.Text << "G1 E" << (relativeE ? -0.8 : w.E - 0.8) << " F2400\nG1 X" << 1.5 + dx << " Y"
           << 2 + dy << " F7800\n"
           << "G1 X" << 1.9 + dx << " Y" << 2 + dy << (relativeE ? " E-0.1" : " E-5") << "\n";
    if (!relativeE) {
      w.Text << "G92 E0\n";
      w.E = 0;
    }
  }
  // A layer above the sheet (a wall's): it paints over every opening and must not count.
  w.Layer(0.3, 0.1);
  w.Fill([](double) { return std::vector<std::pair<double, double>>{}; });
  return w.Text.str();
}

struct Check {
  int ExitStatus = -1;
  std::string Stderr;
  std::map<std::string, std::string> Summary;
  std::vector<std::map<std::string, std::string>> Rows;  // the table by its header
};

Check RunCheck(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{PRINT_CHECK_EXE, "--table=" + dir + "/table.tsv"};
  argv.insert(argv.end(), args.begin(), args.end());
  ::unlink((dir + "/table.tsv").c_str());
  const auto run = RunProcess(argv);
  Check c;
  c.ExitStatus = run.ExitStatus;
  c.Stderr = run.Stderr;
  std::istringstream words(run.Stdout);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) {
      c.Summary[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  if (::access((dir + "/table.tsv").c_str(), F_OK) != 0) {
    return c;
  }
  std::istringstream lines(ReadFile(dir + "/table.tsv"));
  std::string line;
  std::vector<std::string> header;
  auto split = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream cells(text);
    std::string cell;
    while (std::getline(cells, cell, '\t')) {
      out.push_back(cell);
    }
    return out;
  };
  std::getline(lines, line);
  header = split(line);
  while (std::getline(lines, line)) {
    const auto cells = split(line);
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < header.size() && k < cells.size(); ++k) {
      row[header[k]] = cells[k];
    }
    c.Rows.push_back(row);
  }
  return c;
}

double Num(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? NAN : std::atof(it->second.c_str());
}

TEST(PrintCheck, HandDrawnPrintOfAPlate) {
  struct Case {
    std::string Name;
    bool RelativeE;
    double Dx, Dy;
  };
  const std::vector<Case> cases = {
      {"absolute extrusion, model coordinates kept", false, 0, 0},
      {"relative extrusion", true, 0, 0},
      {"the plate moved on the bed", false, 60.25, 40.5},
  };
  const auto dir = MakeTempDir();
  WriteFile(dir + "/plate.stl", BoxesStl(Plate()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir + "/plate.gcode", PlateGcode(c.RelativeE, c.Dx, c.Dy));
    const auto r =
        RunCheck(dir, {"--grid=0.01", "--gcode=" + dir + "/plate.gcode", dir + "/plate.stl"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Summary.at("openings"), "4");
    EXPECT_EQ(r.Summary.at("printed"), "1");
    EXPECT_EQ(r.Summary.at("merged"), "2");
    EXPECT_EQ(r.Summary.at("vanished"), "1");
    EXPECT_EQ(r.Summary.at("merge_holes"), "1");
    EXPECT_EQ(r.Summary.at("stray_holes"), "0");
    EXPECT_EQ(r.Summary.at("sheet_layers"), "2");
    EXPECT_EQ(r.Summary.at("layers"), "3");
    EXPECT_EQ(r.Summary.at("sheet_height"), "0.2000");
    EXPECT_LT(Num(r.Summary, "width_diff_max"), 1e-3);
    EXPECT_NEAR(-Num(r.Summary, "offset"), c.Dx, 1e-6) << r.Summary.at("offset");
    ASSERT_EQ(r.Rows.size(), 4u);
    const char* statuses[] = {"printed", "merged", "merged", "vanished"};
    for (size_t k = 0; k < 4; ++k) {
      const auto& row = r.Rows[k];
      SCOPED_TRACE("opening " + row.at("id"));
      EXPECT_EQ(row.at("status"), statuses[k]);
      EXPECT_NEAR(Num(row, "x_mm"), 1.5 + 2.0 * static_cast<double>(k), 1e-6);
      EXPECT_NEAR(Num(row, "y_mm"), 2.0, 1e-6);
      EXPECT_NEAR(Num(row, "designed_mm2"), 1.0, 1e-9);
      EXPECT_NEAR(Num(row, "web_mm"), 1.0, 0.011);  // to the next opening, within a cell
    }
    // The first keeps its square (and the corners the strokes' round ends leave);
    // the merged two share their hole, web included, by halves.
    EXPECT_GE(Num(r.Rows[0], "ratio"), 1.0);
    EXPECT_LE(Num(r.Rows[0], "ratio"), 1.03);
    EXPECT_NEAR(Num(r.Rows[1], "printed_mm2"), 1.5, 0.05);
    EXPECT_EQ(r.Rows[1].at("shared"), "1");
    EXPECT_EQ(r.Rows[3].at("printed_mm2"), "0.000000");
    EXPECT_EQ(r.Rows[3].at("holes"), "0");
    // --check fails a print that loses openings.
    EXPECT_EQ(RunCheck(dir, {"--check", "--gcode=" + dir + "/plate.gcode", dir + "/plate.stl"})
                  .ExitStatus,
              1);
  }
}

TEST(PrintCheck, ReadsAsciiStlAndFindsStrayHoles) {
  const auto dir = MakeTempDir();
  // The same plate as ASCII STL.
  const std::string binary = BoxesStl(Plate());
  std::ostringstream ascii;
  ascii << "solid plate\n";
  uint32_t count;
  std::memcpy(&count, binary.data() + 80, 4);
  for (uint32_t t = 0; t < count; ++t) {
    float v[9];
    std::memcpy(v, binary.data() + 84 + 50 * t + 12, 36);
    ascii << "facet normal 0 0 0\nouter loop\n";
    for (int k = 0; k < 3; ++k) {
      ascii << "vertex " << v[3 * k] << " " << v[3 * k + 1] << " " << v[3 * k + 2] << "\n";
    }
    ascii << "endloop\nendfacet\n";
  }
  ascii << "endsolid plate\n";
  WriteFile(dir + "/plate.stl", ascii.str());
  // Every opening kept, and a 0.3 x 0.3 mm gap left in the sheet away from them.
  GcodeWriter w;
  w.Text << "G90\nM82\n";
  for (const double z : {0.1, 0.2}) {
    w.Layer(z, 0.1);
    w.Fill([](double y) {
      std::vector<std::pair<double, double>> open;
      if (y > 1.5 && y < 2.5) {
        open = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
      } else if (y > 0.5 && y < 0.8) {
        open = {{4.5, 4.8}};
      }
      return open;
    });
  }
  WriteFile(dir + "/plate.gcode", w.Text.str());
  const auto r =
      RunCheck(dir, {"--grid=0.01", "--gcode=" + dir + "/plate.gcode", dir + "/plate.stl"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(r.Summary.at("openings"), "4");
  EXPECT_EQ(r.Summary.at("printed"), "4");
  EXPECT_EQ(r.Summary.at("stray_holes"), "1");
  EXPECT_EQ(r.Summary.at("specks"), "0");
  EXPECT_EQ(RunCheck(dir, {"--grid=0.01", "--min-stray=0.1", "--gcode=" + dir + "/plate.gcode",
                           dir + "/plate.stl"})
                .Summary.at("specks"),
            "1");
  EXPECT_NEAR(Num(r.Summary, "stray_mm2"), 0.09, 0.02);
  EXPECT_EQ(r.Summary.at("section_odd_rows"), "0");
  EXPECT_EQ(
      RunCheck(dir, {"--check", "--gcode=" + dir + "/plate.gcode", dir + "/plate.stl"}).ExitStatus,
      0);
}

TEST(PrintCheck, Errors) {
  const auto dir = MakeTempDir();
  WriteFile(dir + "/plate.stl", BoxesStl(Plate()));
  WriteFile(dir + "/bad.stl", "neither binary nor ascii");
  WriteFile(dir + "/arc.gcode", ";LAYER_CHANGE\n;HEIGHT:0.1\nG1 Z0.1\nG2 X1 Y1 I1 J0 E1\n");
  WriteFile(dir + "/nan.gcode", ";HEIGHT:0.1\nG1 Z0.1\nG1 X1 Y1\nG1 Xnan Y1 E1\n");
  WriteFile(dir + "/high.gcode", ";HEIGHT:0.1\nG1 Z0.5\nG1 X1 Y1\nG1 X2 Y1 E1\n");
  const std::string plate = dir + "/plate.stl";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"--bogus", plate},
           {"--grid=0", plate},
           {"--nozzle=x", plate},
           {"--perimeter-generator=fancy", plate},
           {plate, plate},
           {dir + "/missing.stl"},
           {"--gcode=" + dir + "/arc.gcode", dir + "/bad.stl"},
           {"--gcode=" + dir + "/arc.gcode", plate},
           {"--gcode=" + dir + "/high.gcode", plate},
           {"--gcode=" + dir + "/nan.gcode", plate},
           {"--gcode=" + dir + "/missing.gcode", plate},
           {"--slicer=" + dir + "/no-such-slicer", plate},
       }) {
    std::vector<std::string> argv{PRINT_CHECK_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = RunProcess(argv);
    EXPECT_EQ(run.ExitStatus, 2) << run.Combined;
    EXPECT_NE(run.Stderr.find("print_check: "), std::string::npos) << run.Combined;
  }
}

bool HaveSlicer() {
  return std::system("command -v prusa-slicer >/dev/null 2>&1") == 0;
}

// Two groups of pads made by the tool: at 1 mm webs they print apart, at a
// 0.05 mm web (below what a 0.4 mm nozzle lays) they merge.
TEST(PrintCheck, SlicedPlate) {
  if (!HaveSlicer()) {
    if (std::getenv("FERRO_CI") != nullptr) {
      FAIL() << "prusa-slicer is not installed";
    }
    GTEST_SKIP() << "prusa-slicer is not installed";
  }
  const auto dir = MakeTempDir();
  std::ostringstream paste;
  paste << "%FSLAX46Y46*%\n%MOMM*%\n%ADD10R,0.6X1.2*%\n%ADD11R,0.5X1.2*%\nD10*\n";
  for (int k = 0; k < 3; ++k) {
    paste << "X" << (2000000 + 1600000 * k) << "Y3000000D03*\n";
  }
  paste << "D11*\nX2000000Y6000000D03*\nX2550000Y6000000D03*\nM02*\n";
  WriteFile(dir + "/plate.gtp", paste.str());
  WriteFile(dir + "/plate.gko",
            "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX9000000Y0D01*\n"
            "X9000000Y8000000D01*\nX0Y8000000D01*\nX0Y0D01*\nM02*\n");
  const auto tool = RunProcess({ToolPath(), "-mesh", "solid", "-o", dir + "/plate.stl",
                                dir + "/plate.gtp", dir + "/plate.gko"});
  ASSERT_EQ(tool.ExitStatus, 0) << tool.Combined;
  const auto r = RunCheck(dir, {"--keep-gcode=" + dir + "/plate.gcode", dir + "/plate.stl"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(r.Summary.at("openings"), "5");
  EXPECT_EQ(r.Summary.at("printed"), "3");
  EXPECT_EQ(r.Summary.at("merged"), "2");
  EXPECT_EQ(r.Summary.at("vanished"), "0");
  EXPECT_EQ(r.Summary.at("sheet_layers"), "2");
  EXPECT_EQ(r.Summary.at("offset"), "0.000,0.000");
  // The flow model read back gives the widths the slicer wrote beside its moves.
  EXPECT_LT(Num(r.Summary, "width_diff_mean"), 0.005);
  EXPECT_LT(Num(r.Summary, "width_diff_max"), 0.05);
  EXPECT_NE(ReadFile(dir + "/plate.gcode").find(";LAYER_CHANGE"), std::string::npos);
  for (const auto& row : r.Rows) {
    SCOPED_TRACE("opening " + row.at("id"));
    if (row.at("status") == "printed") {
      EXPECT_NEAR(Num(row, "designed_mm2"), 0.72, 0.04);  // whole pixels
      EXPECT_GT(Num(row, "ratio"), 0.8);
      EXPECT_LT(Num(row, "ratio"), 1.1);
      EXPECT_NEAR(Num(row, "web_mm"), 1.0, 0.03);
    } else {
      EXPECT_NEAR(Num(row, "web_mm"), 0.05, 0.03);
    }
  }
}

}  // namespace

#endif  // PRINT_CHECK_EXE
