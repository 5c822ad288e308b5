// Fitting the stencil to the board, through the built executable: the side
// (mirrored for the bottom), the opening offset, the wall clearance and the
// printability warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/png_reader.h"
#include "support/process.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::RunTool;
using testing_support::ToolPath;
using testing_support::WriteFile;

constexpr const char* kMirrorLine = "Bottom side: mirroring the model left to right...";

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The stderr lines after their timestamps.
std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> out;
  const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(std::regex_replace(text.substr(start, end - start), stamp, ""));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

struct Facet {
  std::array<std::array<float, 3>, 3> V;
};

std::vector<Facet> readSTL(const std::string& bytes) {
  std::vector<Facet> facets;
  if (bytes.size() < 84) {
    ADD_FAILURE() << "not a binary STL file";
    return facets;
  }
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(bytes.size(), 84 + 50 * static_cast<size_t>(count));
  for (size_t i = 0; i < count && 84 + 50 * (i + 1) <= bytes.size(); ++i) {
    Facet f{};
    std::memcpy(f.V.data(), bytes.data() + 84 + 50 * i + 12, 36);
    facets.push_back(f);
  }
  return facets;
}

// The board used for the side and the clearance: an outline with a notch in
// its bottom edge, left of the centre, and one rounded corner (top right);
// pads of three shapes placed off-centre.
const std::string kOutline =
    "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nG01*\nG75*\n"
    "X0Y0D02*\nX5000000D01*\nY3000000D01*\nX8000000D01*\nY0D01*\nX20000000D01*\n"
    "Y12500000D01*\nG03*\nX18500000Y14000000I-1500000J0D01*\nG01*\nX0D01*\nY0D01*\nM02*\n";

std::string pasteLayer(const std::string& attribute) {
  return attribute +
         "%FSLAX46Y46*%\n%MOMM*%\n%ADD10R,2X1*%\n%ADD11C,1.2*%\n%ADD12R,0.5X1.5*%\n"
         "D10*\nX3000000Y10000000D03*\nD11*\nX14000000Y5000000D03*\nD12*\nX11000000Y9000000D03*\n"
         "M02*\n";
}

const std::string kTopAttribute = "%TF.FileFunction,Paste,Top*%\n";
const std::string kBottomAttribute = "%TF.FileFunction,Paste,Bot*%\n";
const std::string kBottomComment = "G04 #@! TF.FileFunction,Paste,Bot*\n";

constexpr double kDPI = 500;
constexpr double kPitch = 25.4 / kDPI;

struct ToolRun {
  ProcessResult Result;
  std::string Model;  // the STL file's bytes
  std::string Png;    // the paste PNG's bytes
  int64_t FrameWidth = 0;
};

// Writes `paste` as `name` with the outline beside it and runs the tool on
// both with -keep-png at kDPI.
ToolRun runBoard(const std::string& name, const std::string& paste,
                 const std::vector<std::string>& options) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/" + name, paste);
  WriteFile(dir + "/board.gko", kOutline);
  std::vector<std::string> args{"-dpi=500", "-keep-png", "-o", "model.stl"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {name, "board.gko"});
  ToolRun run{RunTool(dir, args), ReadFile(dir + "/model.stl"), ReadFile(dir + "/model.png"), 0};
  const auto png = testing_support::DecodePNG(run.Png);
  if (png) {
    run.FrameWidth = png->Width;
  }
  EXPECT_EQ(run.Result.ExitStatus, 0) << run.Result.Combined;
  return run;
}

// The model's vertices with x as a pixel column, mirrored about the frame's
// centre when asked; y and z as written.
using Vertex = std::tuple<int64_t, float, float>;

std::set<Vertex> vertices(const std::string& model, bool mirrored, int64_t frameWidth) {
  std::set<Vertex> out;
  for (const Facet& f : readSTL(model)) {
    for (const auto& v : f.V) {
      const int64_t column = std::llround(v[0] / kPitch);
      EXPECT_NEAR(v[0], static_cast<double>(column) * kPitch, 1e-4);
      out.insert({mirrored ? frameWidth - column : column, v[1], v[2]});
    }
  }
  return out;
}

TEST(SideThroughTheTool, TheBottomModelIsTheMirrorOfTheTopModel) {
  const ToolRun top = runBoard("board-F_Paste.gbr", pasteLayer(kTopAttribute), {});
  EXPECT_FALSE(hasLine(top.Result.Stdout, kMirrorLine)) << top.Result.Stdout;
  ASSERT_GT(top.FrameWidth, 0);
  const std::set<Vertex> mirroredTop = vertices(top.Model, true, top.FrameWidth);
  ASSERT_NE(mirroredTop, vertices(top.Model, false, top.FrameWidth));  // the board is asymmetric

  struct Case {
    std::string Name;
    std::string Paste;
    std::vector<std::string> Options;
    bool Mirrored;
  };
  const Case cases[] = {
      // The file function decides, in either form, whatever the name says.
      {"board.gbr", pasteLayer(kBottomAttribute), {}, true},
      {"board.gbr", pasteLayer(kBottomComment), {}, true},
      {"board.gbp", pasteLayer(kTopAttribute), {}, false},
      // Without one, the name.
      {"board.gbp", pasteLayer(""), {}, true},
      {"board-B_Paste.gbr", pasteLayer(""), {}, true},
      {"board-B.Paste.gbr", pasteLayer(""), {}, true},
      {"BottomPaste.gbr", pasteLayer(""), {}, true},
      {"board.crs", pasteLayer(""), {}, true},
      {"board.gtp", pasteLayer(""), {}, false},
      {"paste.gbr", pasteLayer(""), {}, false},
      // -side overrides both.
      {"board.gbr", pasteLayer(kBottomAttribute), {"-side", "top"}, false},
      {"board.gbr", pasteLayer(kTopAttribute), {"-side=bottom"}, true},
      {"board.gtp", pasteLayer(""), {"-side=bottom"}, true},
      {"board.gbp", pasteLayer(""), {"-side=auto"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " " + c.Paste.substr(0, c.Paste.find('\n')) + " " +
                 (c.Options.empty() ? "" : c.Options.back()));
    const ToolRun run = runBoard(c.Name, c.Paste, c.Options);
    EXPECT_EQ(hasLine(run.Result.Stdout, kMirrorLine), c.Mirrored) << run.Result.Stdout;
    EXPECT_EQ(run.Png, top.Png);  // the drawing as read
    if (c.Mirrored) {
      // Just before the mesh line.
      EXPECT_NE(run.Result.Stdout.find(std::string(kMirrorLine) + "\nGenerating mesh"),
                std::string::npos);
      EXPECT_EQ(vertices(run.Model, false, run.FrameWidth), mirroredTop);
    } else {
      EXPECT_EQ(run.Model, top.Model);  // byte for byte today's model
    }
  }
}

// The solid layout is mirrored as the boxes are (compared on a grid of
// 0.1 µm: its corner gaps are not whole pixels).
TEST(SideThroughTheTool, TheSolidLayoutMirrorsToo) {
  const ToolRun top = runBoard("board.gtp", pasteLayer(""), {"-mesh=solid"});
  const ToolRun bottom = runBoard("board.gbp", pasteLayer(""), {"-mesh=solid"});
  EXPECT_TRUE(hasLine(bottom.Result.Stdout, kMirrorLine));
  const double frameMM = static_cast<double>(top.FrameWidth) * kPitch;
  auto grid = [&](const std::string& model, bool mirrored) {
    std::set<std::tuple<int64_t, int64_t, float>> out;
    for (const Facet& f : readSTL(model)) {
      for (const auto& v : f.V) {
        const double x = mirrored ? frameMM - v[0] : v[0];
        out.insert({std::llround(x * 1e4), std::llround(v[1] * 1e4), v[2]});
      }
    }
    return out;
  };
  EXPECT_EQ(grid(bottom.Model, false), grid(top.Model, true));
  EXPECT_NE(grid(bottom.Model, false), grid(top.Model, false));
}

// The height map of a model: each box's top face filled into a grid of
// pixels (columns and rows from 0 at the frame's corner).
struct HeightMap {
  int64_t Width = 0;
  int64_t Height = 0;
  std::vector<float> Z;
  float At(int64_t x, int64_t y) const {
    return x < 0 || y < 0 || x >= Width || y >= Height ? 0.0F
                                                       : Z[static_cast<size_t>(y * Width + x)];
  }
};

HeightMap heightMap(const std::string& model) {
  const std::vector<Facet> facets = readSTL(model);
  HeightMap map;
  for (const Facet& f : facets) {
    for (const auto& v : f.V) {
      map.Width = std::max<int64_t>(map.Width, std::llround(v[0] / kPitch) + 1);
      map.Height = std::max<int64_t>(map.Height, std::llround(v[1] / kPitch) + 1);
    }
  }
  map.Z.assign(static_cast<size_t>(map.Width * map.Height), 0.0F);
  for (const Facet& f : facets) {
    const float z = f.V[0][2];
    if (z <= 0 || f.V[1][2] != z || f.V[2][2] != z) {
      continue;  // not a top face
    }
    int64_t x0 = std::numeric_limits<int64_t>::max();
    int64_t y0 = x0;
    int64_t x1 = std::numeric_limits<int64_t>::min();
    int64_t y1 = x1;
    for (const auto& v : f.V) {
      x0 = std::min<int64_t>(x0, std::llround(v[0] / kPitch));
      x1 = std::max<int64_t>(x1, std::llround(v[0] / kPitch));
      y0 = std::min<int64_t>(y0, std::llround(v[1] / kPitch));
      y1 = std::max<int64_t>(y1, std::llround(v[1] / kPitch));
    }
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x) {
        map.Z[static_cast<size_t>(y * map.Width + x)] = z;
      }
    }
  }
  return map;
}

using Pixel = std::pair<int64_t, int64_t>;

// The shortest centre distance in pixels from `p` to any of `to`.
double nearest(const Pixel& p, const std::vector<Pixel>& to) {
  double best = HUGE_VAL;
  for (const Pixel& q : to) {
    best = std::min(best, std::hypot(static_cast<double>(p.first - q.first),
                                     static_cast<double>(p.second - q.second)));
  }
  return best;
}

constexpr float kSheet = 0.2F;
constexpr float kWall = 2;

// The pixels of a model's wall that face inwards: beside a pixel that is not
// wall and cannot be reached from the frame's edge without crossing the wall.
// Also whether every such neighbour is sheet (the sheet reaches the wall).
struct WallFace {
  std::vector<Pixel> Pixels;
  bool SheetUpToIt = true;
};

WallFace innerWallFace(const HeightMap& map) {
  const auto index = [&](int64_t x, int64_t y) { return static_cast<size_t>(y * map.Width + x); };
  const auto inside = [&](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < map.Width && y < map.Height;
  };
  const std::array<Pixel, 4> steps = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  std::vector<bool> outside(map.Z.size(), false);
  std::deque<Pixel> queue;
  for (int64_t y = 0; y < map.Height; ++y) {
    for (int64_t x = 0; x < map.Width; ++x) {
      const bool edge = x == 0 || y == 0 || x == map.Width - 1 || y == map.Height - 1;
      if (edge && map.At(x, y) != kWall) {
        outside[index(x, y)] = true;
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    for (const auto& [dx, dy] : steps) {
      if (inside(x + dx, y + dy) && map.At(x + dx, y + dy) != kWall &&
          !outside[index(x + dx, y + dy)]) {
        outside[index(x + dx, y + dy)] = true;
        queue.emplace_back(x + dx, y + dy);
      }
    }
  }
  WallFace face;
  for (int64_t y = 0; y < map.Height; ++y) {
    for (int64_t x = 0; x < map.Width; ++x) {
      if (map.At(x, y) != kWall) {
        continue;
      }
      bool facing = false;
      for (const auto& [dx, dy] : steps) {
        const int64_t nx = x + dx;
        const int64_t ny = y + dy;
        if (inside(nx, ny) && map.At(nx, ny) != kWall && !outside[index(nx, ny)]) {
          facing = true;
          face.SheetUpToIt = face.SheetUpToIt && map.At(nx, ny) == kSheet;
        }
      }
      if (facing) {
        face.Pixels.emplace_back(x, y);
      }
    }
  }
  return face;
}

TEST(ClearanceThroughTheTool, TheRingIsTheClearanceWideAllAround) {
  const std::string paste = pasteLayer("");
  // Without a clearance the wall stands on the board's edge: the board's
  // edge is where the wall's inner face is then.
  const HeightMap plain = heightMap(runBoard("board.gtp", paste, {}).Model);
  const WallFace edge = innerWallFace(plain);
  ASSERT_TRUE(edge.SheetUpToIt);
  std::vector<Pixel> board;  // the board's outermost pixels
  for (int64_t y = 0; y < plain.Height; ++y) {
    for (int64_t x = 0; x < plain.Width; ++x) {
      if (plain.At(x, y) == kSheet &&
          (plain.At(x + 1, y) == kWall || plain.At(x - 1, y) == kWall ||
           plain.At(x, y + 1) == kWall || plain.At(x, y - 1) == kWall)) {
        board.emplace_back(x, y);
      }
    }
  }
  ASSERT_FALSE(board.empty());
  // Clearances of whole pixels: the frame grows by the clearance on every
  // side, so the board moves by as many pixels right and down.
  for (const int64_t pixels : {2, 6, 15}) {
    const double clearance = static_cast<double>(pixels) * kPitch;
    SCOPED_TRACE(clearance);
    std::vector<Pixel> moved = board;
    for (Pixel& p : moved) {
      p.first += pixels;
      p.second += pixels;
    }
    const ToolRun run =
        runBoard("board.gtp", paste, {"-wall-clearance", std::to_string(clearance)});
    const WallFace face = innerWallFace(heightMap(run.Model));
    ASSERT_FALSE(face.Pixels.empty());
    // One piece: the sheet goes on over the ring up to the wall.
    EXPECT_TRUE(face.SheetUpToIt);
    // Between a board pixel and a wall pixel whose centres lie d apart, d - 1
    // pixels are ring. From every pixel of the wall's inner face the board
    // lies the clearance away, ±1 pixel: along the straight edges, in the
    // notch and round the rounded corner. From the board's side the same
    // holds but in the corners of the notch, where the nearest wall can lie
    // up to √2 times as far (the clearance's offset of a corner is a corner).
    const auto want = static_cast<double>(pixels);
    for (const Pixel& p : face.Pixels) {
      EXPECT_NEAR(nearest(p, moved) - 1, want, 1.0) << "wall pixel " << p.first << ", " << p.second;
    }
    int64_t wider = 0;
    for (const Pixel& p : moved) {
      const double gap = nearest(p, face.Pixels) - 1;
      EXPECT_GE(gap, want - 1) << "board pixel " << p.first << ", " << p.second;
      EXPECT_LE(gap, want * std::sqrt(2.0) + 1) << "board pixel " << p.first << ", " << p.second;
      wider += gap > want + 1 ? 1 : 0;
    }
    EXPECT_LT(wider * 50, static_cast<int64_t>(moved.size())) << wider;
  }
}

// A model without an outline: the sheet covers the frame but for the
// openings, so their area is the frame's less the sheet's, in pixels.
struct Openings {
  double AreaPixels = 0;
  std::vector<std::string> Messages;
};

Openings openingsOf(const std::string& paste, const std::vector<std::string>& options) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/pads.gtp", paste);
  std::vector<std::string> args{"-dpi=1000"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("pads.gtp");
  const ProcessResult r = RunTool(dir, args);
  EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
  const std::vector<Facet> facets = readSTL(ReadFile(dir + "/pads.stl"));
  constexpr double kPx = 25.4 / 1000;
  double minX = HUGE_VAL;
  double minY = HUGE_VAL;
  double maxX = -HUGE_VAL;
  double maxY = -HUGE_VAL;
  double sheet = 0;
  for (const Facet& f : facets) {
    for (const auto& v : f.V) {
      minX = std::min<double>(minX, v[0]);
      maxX = std::max<double>(maxX, v[0]);
      minY = std::min<double>(minY, v[1]);
      maxY = std::max<double>(maxY, v[1]);
    }
    if (f.V[0][2] > 0 && f.V[1][2] == f.V[0][2] && f.V[2][2] == f.V[0][2]) {
      const double ax = f.V[1][0] - f.V[0][0];
      const double ay = f.V[1][1] - f.V[0][1];
      const double bx = f.V[2][0] - f.V[0][0];
      const double by = f.V[2][1] - f.V[0][1];
      sheet += std::fabs(ax * by - ay * bx) / 2;
    }
  }
  return {((maxX - minX) * (maxY - minY) - sheet) / (kPx * kPx), logMessages(r.Stderr)};
}

std::string padsFile(const std::string& apertures, const std::string& flashes) {
  return "%FSLAX46Y46*%\n%MOMM*%\n" + apertures + flashes + "M02*\n";
}

TEST(OffsetThroughTheTool, AreasMergingAndVanishingThroughTheTool) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kPx = 25.4 / 1000;
  // A thick sheet puts every opening below the area ratio, so the warning
  // tells how many openings the model has.
  const std::vector<std::string> counting = {"-height=5"};
  struct Case {
    std::string Name;
    std::string Paste;
    double Offset;
    double Area;       // of the offset shapes, mm²
    double Perimeter;  // of the offset shapes, mm
    std::string Count;
  };
  const double d = 0.1;
  const Case cases[] = {
      {"rectangle grown", padsFile("%ADD10R,1X0.5*%\n", "D10*\nX0Y0D03*\n"), d,
       1 * 0.5 + 2 * (1 + 0.5) * d + kPi * d * d, 2 * (1 + 0.5) + 2 * kPi * d,
       "1 of 1 opening has"},
      {"rectangle shrunk", padsFile("%ADD10R,1X0.5*%\n", "D10*\nX0Y0D03*\n"), -d, 0.8 * 0.3,
       2 * (0.8 + 0.3), "1 of 1 opening has"},
      {"disc shrunk", padsFile("%ADD10C,1*%\n", "D10*\nX0Y0D03*\n"), -d, kPi * 0.4 * 0.4,
       2 * kPi * 0.4, "1 of 1 opening has"},
      // Two discs of radius 0.3 mm 0.15 mm apart grow into one.
      {"two pads merge", padsFile("%ADD10C,0.6*%\n", "D10*\nX0Y0D03*\nX750000Y0D03*\n"), d, -1, 0,
       "1 of 1 opening has"},
      // A disc of radius 0.08 mm beside one of 0.3 mm: the small one goes.
      {"small pad vanishes",
       padsFile("%ADD10C,0.6*%\n%ADD11C,0.16*%\n", "D10*\nX0Y0D03*\nD11*\nX1500000Y0D03*\n"), -d,
       kPi * 0.2 * 0.2, 2 * kPi * 0.2, "1 of 1 opening has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> options = counting;
    options.push_back("-opening-offset=" + std::to_string(c.Offset));
    const Openings got = openingsOf(c.Paste, options);
    if (c.Area > 0) {
      // The mean displacement of the shape's edge, in pixels.
      const double displacement = (got.AreaPixels * kPx * kPx - c.Area) / c.Perimeter / kPx;
      EXPECT_NEAR(displacement, 0, 0.25) << got.AreaPixels;
    }
    ASSERT_FALSE(got.Messages.empty());
    EXPECT_EQ(got.Messages[0].rfind("Warning: " + c.Count + " an area ratio below 0.66", 0), 0U)
        << got.Messages[0];
    const bool vanished = c.Name == "small pad vanishes";
    EXPECT_EQ(got.Messages.back() == "Warning: the opening offset of -0.1 mm removed 1 opening",
              vanished)
        << got.Messages.back();
  }
  // Without an offset the two discs stay apart and the small one stays.
  EXPECT_EQ(openingsOf(cases[3].Paste, counting).Messages[0].rfind("Warning: 2 of 2 openings", 0),
            0U);
  EXPECT_EQ(openingsOf(cases[4].Paste, counting).Messages[0].rfind("Warning: 2 of 2 openings", 0),
            0U);
}

// A 0.5 mm-pitch QFP: 4 × 10 pads of 0.25 × 1.5 mm around a 7 mm body, on a
// board with an outline.
std::string qfpPaste() {
  std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10R,0.25X1.5*%\n%ADD11R,1.5X0.25*%\n";
  std::string vertical = "D10*\n";
  std::string horizontal = "D11*\n";
  for (int i = 0; i < 10; ++i) {
    const int along = 7750000 + i * 500000;  // 7.75 .. 12.25 mm, centred on 10 mm
    vertical += "X" + std::to_string(along) + "Y5500000D03*\n";
    vertical += "X" + std::to_string(along) + "Y14500000D03*\n";
    horizontal += "X5500000Y" + std::to_string(along) + "D03*\n";
    horizontal += "X14500000Y" + std::to_string(along) + "D03*\n";
  }
  return text + vertical + horizontal + "M02*\n";
}

TEST(PrintabilityThroughTheTool, AreaRatioOfAFinePitchQFP) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/qfp.gtp", qfpPaste());
  WriteFile(dir + "/qfp.gko",
            "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX20000000D01*\n"
            "Y20000000D01*\nX0D01*\nY0D01*\nM02*\n");
  // The nozzle's own warning is left out: the area ratio is the subject.
  const ProcessResult thick = RunTool(dir, {"-nozzle=0", "qfp.gtp", "qfp.gko"});
  EXPECT_EQ(thick.ExitStatus, 0);
  const std::vector<std::string> messages = logMessages(thick.Stderr);
  ASSERT_EQ(messages.size(), 1U) << thick.Stderr;
  // The lead is 0.25 mm: its ratio 0.375 mm² / (3.5 mm × 0.2 mm) = 0.54.
  const std::regex warning(
      R"(Warning: 40 of 40 openings have an area ratio below 0\.66 at a 0\.2 mm sheet, where paste )"
      R"(may not release \(worst 0\.5\d, at x \d+\.\d\d mm, y \d+\.\d\d mm in the model\))");
  EXPECT_TRUE(std::regex_match(messages[0], warning)) << messages[0];

  const ProcessResult thin = RunTool(dir, {"-nozzle=0", "-height=0.1", "qfp.gtp", "qfp.gko"});
  EXPECT_EQ(thin.ExitStatus, 0);
  EXPECT_EQ(thin.Stderr, "");
}

TEST(PrintabilityThroughTheTool, NarrowOpeningsAtTheChosenResolution) {
  // Lines 0.15 mm wide at 254 DPI paint one or two pixels wide.
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/thin.gtp", padsFile("%ADD10R,0.15X2*%\n%ADD11R,1X1*%\n",
                                        "D10*\nX0Y0D03*\nX1000000Y0D03*\nD11*\nX3000000Y0D03*\n"));
  const ProcessResult r = RunTool(dir, {"-nozzle=0", "-dpi=254", "-height=0.05", "thin.gtp"});
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(
      logMessages(r.Stderr),
      std::vector<std::string>{"Warning: 2 openings are narrower than two pixels at 254 DPI"});
}

TEST(FitOptionDefaults, TheirDefaultsLeaveTheOutputsAsTheyWere) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/board.gtp", pasteLayer(kTopAttribute));
  WriteFile(dir + "/board.gko", kOutline);
  const std::vector<std::string> common = {"-dpi=500", "-keep-png"};
  auto outputs = [&](std::vector<std::string> options) {
    options.insert(options.begin(), common.begin(), common.end());
    options.insert(options.end(), {"board.gtp", "board.gko"});
    const ProcessResult r = RunTool(dir, options);
    EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
    return std::vector<std::string>{r.Stdout, ReadFile(dir + "/board.stl"),
                                    ReadFile(dir + "/board.png"),
                                    ReadFile(dir + "/board_outline.png")};
  };
  const std::vector<std::string> plain = outputs({});
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-side=auto"},
                                             {"-side=top"},
                                             {"-opening-offset=0"},
                                             {"-opening-offset", "-0"},
                                             {"-wall-clearance=0"}}) {
    SCOPED_TRACE(options.front());
    EXPECT_EQ(outputs(options), plain);
  }
}

}  // namespace
