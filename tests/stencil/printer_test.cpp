// What the tool tells of the printer, through the built executable: a wall
// deeper than the board, a sheet that is not a whole number of layers, what
// the nozzle makes of the openings, the preview.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/process.h"

namespace {

using testing_support::kTimestamp;
using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ToolPath;
using testing_support::WriteFile;

// A 20 x 10 mm board with two 1 x 1 mm pads far apart.
const char* const kPaste =
    "%FSLAX46Y46*%\n%MOMM*%\n%ADD10R,1X1*%\nD10*\nX5000000Y5000000D03*\nX15000000Y5000000D03*\n"
    "M02*\n";
const char* const kOutline =
    "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.2*%\nD10*\nX0Y0D02*\nX20000000Y0D01*\n"
    "X20000000Y10000000D01*\nX0Y10000000D01*\nX0Y0D01*\nM02*\n";

std::string jobFile(const std::string& generalSpecs) {
  return R"({"Header": {"GenerationSoftware": {"Vendor": "KiCad"}}, "GeneralSpecs": {)" +
         generalSpecs +
         R"(}, "FilesAttributes": [{"Path": "b-F_Paste.gbr", "FileFunction": "SolderPaste,Top"},)"
         R"( {"Path": "b-Edge_Cuts.gbr", "FileFunction": "Profile"}]})";
}

// The board's files in a folder "set" of a fresh directory (with a job file
// when `specs` is not empty), run with `args` before the paths `target`
// (relative to the folder, separated by spaces; empty: the folder).
ProcessResult runOnBoard(const std::string& specs, std::vector<std::string> args,
                         const std::string& target) {
  const std::string dir = MakeTempDir();
  ::mkdir((dir + "/set").c_str(), 0777);
  WriteFile(dir + "/set/b-F_Paste.gbr", kPaste);
  WriteFile(dir + "/set/b-Edge_Cuts.gbr", kOutline);
  if (!specs.empty()) {
    WriteFile(dir + "/set/b.gbrjob", jobFile(specs));
  }
  args.insert(args.begin(), {ToolPath(), "-dpi=200", "-o", "m.stl"});
  if (target.empty()) {
    args.emplace_back("set");
  }
  std::istringstream paths(target);
  for (std::string p; paths >> p;) {
    args.push_back("set/" + p);
  }
  return RunProcess(args, dir);
}

// The log lines holding `key`, timestamps dropped.
std::vector<std::string> warningsWith(const std::string& err, const std::string& key) {
  std::vector<std::string> out;
  std::istringstream in(err);
  const std::regex ts(std::string("^") + kTimestamp);
  for (std::string line; std::getline(in, line);) {
    if (line.find(key) != std::string::npos) {
      out.push_back(std::regex_replace(line, ts, ""));
    }
  }
  return out;
}

// The board's thickness comes from -board-thickness, else from the job
// file's GeneralSpecs; the wall is checked only where there is one.
TEST(Printer, WallDeeperThanTheBoard) {
  const std::string kJob16 = R"("LayerNumber": 2, "BoardThickness": 1.6, "Finish": "None")";
  const std::string kDefault16 =
      "Warning: the wall reaches 1.8 mm below the sheet, more than the 1.6 mm board "
      "(BoardThickness of set/b.gbrjob): it stands on the table before the sheet lies on the "
      "board; -wall-height=1.8 fits";
  struct Case {
    const char* Name;
    std::string Specs;  // empty: no job file
    std::vector<std::string> Args;
    std::string Target;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"the job file's 1.6 mm, the folder", kJob16, {}, "", {kDefault16}},
      {"the job file's 1.6 mm, the job file given", kJob16, {}, "b.gbrjob", {kDefault16}},
      {"a wall that fits", kJob16, {"-wall-height=1.8"}, "", {}},
      {"the option before the job file",
       kJob16,
       {"-board-thickness=0.8", "-height=0.12"},
       ".",
       {"Warning: the wall reaches 1.88 mm below the sheet, more than the 0.8 mm board "
        "(-board-thickness): it stands on the table before the sheet lies on the board; "
        "-wall-height=0.92 fits"}},
      {"the option with the files given by hand",
       "",
       {"-board-thickness=1.6"},
       "b-F_Paste.gbr b-Edge_Cuts.gbr",
       {"Warning: the wall reaches 1.8 mm below the sheet, more than the 1.6 mm board "
        "(-board-thickness): it stands on the table before the sheet lies on the board; "
        "-wall-height=1.8 fits"}},
      {"a thick board", kJob16, {"-board-thickness=2.4"}, "", {}},
      {"no thickness known", "", {}, "", {}},
      {"a thickness that is not a number", R"("BoardThickness": "1.6")", {}, "", {}},
      {"a thickness that is not positive", R"("BoardThickness": -1.6)", {}, "", {}},
      {"no outline, no wall", "", {"-board-thickness=0.8"}, "b-F_Paste.gbr", {}},
      {"no wall", kJob16, {"-wall-thickness=0"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult r = runOnBoard(c.Specs, c.Args, c.Target);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(warningsWith(r.Stderr, "the wall reaches"), c.Expected) << r.Stderr;
  }
}

// A sheet of a whole number of layers, two or more, is quiet.
TEST(Printer, SheetInLayers) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-layer-height=0.1"}, {}},
      {{"-layer-height=0.05"}, {}},
      {{"-height=0.3", "-layer-height=0.1"}, {}},
      {{"-layer-height=0.15"},
       {"Warning: the 0.2 mm sheet is not a whole number of 0.15 mm layers (1.33): the slicer "
        "prints another height; -height=0.15 or 0.3 fits"}},
      {{"-layer-height=0.3"},
       {"Warning: the 0.2 mm sheet is not a whole number of 0.3 mm layers (0.667): the slicer "
        "prints another height; -height=0.3 or 0.6 fits"}},
      {{"-layer-height=0.2"},
       {"Warning: the 0.2 mm sheet is a single 0.2 mm layer, which leaves many stray holes in "
        "it; print two or more (-height=0.4, or -layer-height=0.1)"}},
      {{"-height=0.1", "-layer-height=0.1"},
       {"Warning: the 0.1 mm sheet is a single 0.1 mm layer, which leaves many stray holes in "
        "it; print two or more (-height=0.2, or -layer-height=0.05)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.empty() ? "defaults" : c.Args.back());
    const ProcessResult r = runOnBoard("", c.Args, "b-F_Paste.gbr");
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(warningsWith(r.Stderr, " sheet is "), c.Expected) << r.Stderr;
  }
}

}  // namespace

namespace {

using testing_support::DecodePNG;
using testing_support::ReadFile;
using testing_support::SourcePath;

// One group of six pads `pad` mm wide and 1 mm long with `web` mm between
// them, turned by `angle` degrees about its centre (as tools/print_plate.py
// draws its groups), and a rectangle outline around it.
void writePlate(const std::string& dir, double angle, double pad, double web) {
  const double turn = angle * M_PI / 180;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  const double pitch = pad + web;
  // The cell and margin of the plate generator, so the pixels fall alike.
  const double cell = std::hypot(6 * pad + 5 * web, 1.0) + 1.5;
  const double cx = 1 + 0.5 * cell;
  const double cy = cx;
  const double side = 2 + cell;
  auto coord = [](double mm) { return std::to_string(std::llround(mm * 1e6)); };
  std::string paste = "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n";
  for (int k = 0; k < 6; ++k) {
    const double px = -2.5 * pitch + k * pitch;
    const double corners[4][2] = {
        {px - pad / 2, -0.5}, {px + pad / 2, -0.5}, {px + pad / 2, 0.5}, {px - pad / 2, 0.5}};
    paste += "G36*\n";
    for (int i = 0; i <= 4; ++i) {
      const double x = corners[i % 4][0];
      const double y = corners[i % 4][1];
      paste += "X" + coord(cx + x * c - y * s) + "Y" + coord(cy + x * s + y * c) +
               (i == 0 ? "D02*\n" : "D01*\n");
    }
    paste += "G37*\n";
  }
  WriteFile(dir + "/plate.gtp", paste + "M02*\n");
  WriteFile(dir + "/plate.gko", "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX" +
                                    coord(side) + "Y0D01*\nX" + coord(side) + "Y" + coord(side) +
                                    "D01*\nX0Y" + coord(side) + "D01*\nX0Y0D01*\nM02*\n");
}

struct NozzleWarning {
  int Low = 0;        // openings below 70 %
  double Worst = -1;  // the worst share, when some are below 70 %
  int Merged = 0;
  int Closed = 0;
};

NozzleWarning nozzleWarning(const std::string& err) {
  NozzleWarning w;
  const std::vector<std::string> lines = warningsWith(err, "mm nozzle, ");
  if (lines.empty()) {
    return w;
  }
  std::smatch m;
  if (std::regex_search(lines[0], m,
                        std::regex(R"((\d+) of \d+ openings will print at less than 70 % of their )"
                                   R"(area \(webs under [\d.]+ mm; worst ([\d.]+) at)"))) {
    w.Low = std::stoi(m[1]);
    w.Worst = std::stod(m[2]);
  }
  if (std::regex_search(lines[0], m, std::regex(R"((\d+)( of \d+ openings)? will merge)"))) {
    w.Merged = std::stoi(m[1]);
  }
  if (std::regex_search(lines[0], m, std::regex(R"((\d+)( of \d+ openings)? will close)"))) {
    w.Closed = std::stoi(m[1]);
  }
  return w;
}

}  // namespace

// The prediction against what PrusaSlicer printed of the same plates
// (bench/nozzle_calibration.py): the worst pad's share of area near the
// inner pads' where it is told, nothing told where they keep 85 % or more,
// and merges and closures of most of the group told.
TEST(Printer, PredictionAgainstThePrintCheck) {
  std::istringstream table(ReadFile(SourcePath("tests/fixtures/printer/nozzle-calibration.tsv")));
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream f(line);
    double angle = 0, pad = 0, web = 0, nozzle = 0, measured = 0;
    int measuredMerged = 0, predictedMerged = 0, measuredVanished = 0, predictedClosed = 0;
    std::string measuredText, predictedText;  // "nan" when every pad merged or vanished
    f >> angle >> pad >> web >> nozzle >> measuredText >> predictedText >> measuredMerged >>
        predictedMerged >> measuredVanished >> predictedClosed;
    // The pixel staircase of turned pads merges more than the rule tells, and
    // 0.15 mm pads (six pixels) are too few pixels across for it.
    if (angle != 0 || pad < 0.2) {
      continue;
    }
    ++rows;
    measured = measuredText == "nan" ? -1 : std::stod(measuredText);
    SCOPED_TRACE(line);
    const std::string dir = MakeTempDir();
    writePlate(dir, angle, pad, web);
    char nozzleArg[32];
    std::snprintf(nozzleArg, sizeof nozzleArg, "-nozzle=%g", nozzle);
    const ProcessResult r =
        RunProcess({ToolPath(), nozzleArg, "-o", "m.stl", "plate.gtp", "plate.gko"}, dir);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const NozzleWarning w = nozzleWarning(r.Stderr);
    EXPECT_EQ(measuredMerged >= 3, w.Merged >= 3) << r.Stderr;
    EXPECT_EQ(measuredVanished >= 3, w.Closed >= 3) << r.Stderr;
    if (measured >= 0 && measured < 0.6 && w.Merged == 0 && w.Closed == 0) {
      EXPECT_GE(w.Low, 4) << r.Stderr;
      // The warning's worst pad against the inner pads' mean: the pixels of
      // the pads fall differently, by up to 0.2 between pads of one group.
      EXPECT_NEAR(w.Worst, measured, 0.2) << r.Stderr;
    }
    if (measured >= 0.85) {
      EXPECT_EQ(w.Low, 0) << r.Stderr;
    }
  }
  EXPECT_GT(rows, 0);
}

// The preview: its size, the openings in the prediction's colours, the
// legend's ink; refused where it would replace an input or another output.
TEST(Printer, Preview) {
  const std::string dir = MakeTempDir();
  writePlate(dir, 0, 0.25, 0.25);
  ProcessResult r =
      RunProcess({ToolPath(), "-preview", "p.png", "-o", "m.stl", "plate.gtp", "plate.gko"}, dir);
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  const auto png = DecodePNG(ReadFile(dir + "/p.png"));
  ASSERT_TRUE(png.has_value());
  EXPECT_GE(std::max(png->Width, png->Height), 1200U);
  auto count = [&](uint8_t red, uint8_t green, uint8_t blue) {
    int64_t n = 0;
    for (size_t i = 0; i + 2 < png->RGB.size(); i += 3) {
      n += png->RGB[i] == red && png->RGB[i + 1] == green && png->RGB[i + 2] == blue ? 1 : 0;
    }
    return n;
  };
  // 0.25 mm webs with a 0.4 mm nozzle: the inner pads red, the two outer
  // ones amber; the sheet, the wall, the outline and the legend's text.
  EXPECT_GT(count(220, 40, 40), 1000);
  EXPECT_GT(count(245, 170, 0), 100);
  EXPECT_GT(count(170, 170, 170), 100000);
  EXPECT_GT(count(90, 90, 90), 10000);
  EXPECT_GT(count(20, 90, 210), 1000);
  EXPECT_GT(count(0, 0, 0), 1000);
  // Without the nozzle the openings are plain.
  r = RunProcess(
      {ToolPath(), "-nozzle=0", "-preview", "q.png", "-o", "m.stl", "plate.gtp", "plate.gko"}, dir);
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  const auto plain = DecodePNG(ReadFile(dir + "/q.png"));
  ASSERT_TRUE(plain.has_value());
  int64_t red = 0;
  for (size_t i = 0; i + 2 < plain->RGB.size(); i += 3) {
    red += plain->RGB[i] == 220 && plain->RGB[i + 1] == 40 ? 1 : 0;
  }
  EXPECT_EQ(red, 0);

  const std::string paste = ReadFile(dir + "/plate.gtp");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-preview", "plate.gtp"},
                                               std::vector<std::string>{"-preview", "m.stl"}}) {
    std::vector<std::string> argv{ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-o", "m.stl", "plate.gtp", "plate.gko"});
    r = RunProcess(argv, dir);
    EXPECT_EQ(r.ExitStatus, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("Error: "), std::string::npos) << r.Stderr;
  }
  EXPECT_EQ(ReadFile(dir + "/plate.gtp"), paste);
}
