// The tool end to end, through the built executable, on small boards copied
// into a fresh directory per test.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "raster/render.h"
#include "support/png_reader.h"
#include "support/process.h"

namespace {

using testing_support::DecodePNG;
using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::RunTool;
using testing_support::SourcePath;
using testing_support::ToolPath;
using testing_support::WriteFile;

const char* const kGenerating = "Generating mesh (this may take 10-20 seconds for large boards)...";
const char* const kSuccess = "Success! Happy printing.";
using testing_support::kTimestamp;

std::string fixture(const std::string& name) {
  return SourcePath("tests/fixtures/e2e/" + name);
}

// Copies a fixture into `dir` under the relative name `as` (directories made as needed).
void copyFixture(const std::string& source, const std::string& dir, const std::string& as) {
  const size_t slash = as.rfind('/');
  if (slash != std::string::npos) {
    ::mkdir((dir + "/" + as.substr(0, slash)).c_str(), 0777);
  }
  WriteFile(dir + "/" + as, ReadFile(source));
}

// Runs the tool in `dir` with `args`.

// Runs the tool with standard error joined to standard output, so the text
// shows the order in which the two streams were written.
std::string runToolJoined(const std::string& dir, const std::vector<std::string>& args,
                          int* status) {
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult r = RunProcess(argv, dir);
  *status = r.ExitStatus;
  return r.Stdout;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// The triangle count printed in the saving line replaced by N, so that the
// sequence of lines can be compared as text.
std::vector<std::string> normalisedLines(const std::string& text) {
  std::vector<std::string> lines = splitLines(text);
  const std::regex count(R"(\(\d+ triangles\))");
  for (std::string& l : lines) {
    l = std::regex_replace(l, count, "(N triangles)");
  }
  return lines;
}

// The entries of `dir` with their relative paths, one level of
// subdirectories included.
std::set<std::string> listFiles(const std::string& dir, const std::string& prefix = "") {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    names.insert(prefix + name);
    struct stat st {};
    std::string path = dir;
    path.append("/").append(name);
    if (prefix.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (const std::string& sub : listFiles(path, name + "/")) {
        names.insert(sub);
      }
    }
  }
  ::closedir(d);
  return names;
}

int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return -1;
  }
  return st.st_size;
}

uint32_t stlCount(const std::string& bytes) {
  if (bytes.size() < 84) {
    return UINT32_MAX;
  }
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) {
    n = (n << 8) | static_cast<uint8_t>(bytes[80 + i]);
  }
  return n;
}

// The count printed in "Saving to <path> (<n> triangles)...", or -1.
int64_t printedCount(const std::string& out) {
  std::smatch m;
  static const std::regex saving(R"(Saving to .* \((\d+) triangles\)\.\.\.\n)");
  if (!std::regex_search(out, m, saving)) {
    return -1;
  }
  return std::stoll(m[1].str());
}

// The board of pads.gtp and outline.gko, copied into a fresh directory.
struct Board {
  std::string Dir = MakeTempDir();
  Board(const std::string& paste = "board.gtp", const std::string& outline = "board.gko") {
    copyFixture(fixture("pads.gtp"), Dir, paste);
    if (!outline.empty()) {
      copyFixture(fixture("outline.gko"), Dir, outline);
    }
  }
};

TEST(EndToEnd, ProgressLinesInOrder) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Stdout;
    std::set<std::string> Files;  // the directory afterwards
  };
  const Case cases[] = {
      {"paste only",
       {"-dpi=254", "board.gtp"},
       {"Parsing board.gtp...", "Rendering to internal image...", kGenerating,
        "Saving to board.stl (N triangles)...", kSuccess},
       {"board.gtp", "board.gko", "board.stl"}},
      {"empty outline path",
       {"-dpi=254", "board.gtp", ""},
       {"Parsing board.gtp...", "Rendering to internal image...", kGenerating,
        "Saving to board.stl (N triangles)...", kSuccess},
       {"board.gtp", "board.gko", "board.stl"}},
      {"with outline",
       {"-dpi=254", "board.gtp", "board.gko"},
       {"Parsing board.gtp...", "Parsing outline board.gko...", "Rendering to internal image...",
        "Rendering outline to internal image...", kGenerating, "Computing wall mask...",
        "Saving to board.stl (N triangles)...", kSuccess},
       {"board.gtp", "board.gko", "board.stl"}},
      {"keep-png, paste only",
       {"-dpi=254", "-keep-png", "board.gtp"},
       {"Parsing board.gtp...", "Rendering to internal image...",
        "Saving intermediate PNG to board.png...", kGenerating,
        "Saving to board.stl (N triangles)...", kSuccess},
       {"board.gtp", "board.gko", "board.stl", "board.png"}},
      {"keep-png with outline",
       {"-dpi=254", "-keep-png", "board.gtp", "board.gko"},
       {"Parsing board.gtp...", "Parsing outline board.gko...", "Rendering to internal image...",
        "Rendering outline to internal image...", "Saving intermediate PNG to board.png...",
        "Saving intermediate Outline PNG to board_outline.png...", kGenerating,
        "Computing wall mask...", "Saving to board.stl (N triangles)...", kSuccess},
       {"board.gtp", "board.gko", "board.stl", "board.png", "board_outline.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Board board;
    const ProcessResult r = RunTool(board.Dir, c.Args);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_EQ(r.Stderr, "");
    EXPECT_EQ(normalisedLines(r.Stdout), c.Stdout);
    EXPECT_EQ(r.Stdout.back(), '\n');
    EXPECT_EQ(listFiles(board.Dir), c.Files);
  }
}

TEST(EndToEnd, OutputsLandBesideThePasteLayerWithItsName) {
  const std::string dir = MakeTempDir();
  copyFixture(fixture("pads.gtp"), dir, "gerbers/top.paste.gtp");
  copyFixture(fixture("outline.gko"), dir, "outline/edge.gko");
  const ProcessResult r =
      RunTool(dir, {"-dpi=254", "-keep-png", "gerbers/top.paste.gtp", "outline/edge.gko"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(listFiles(dir),
            (std::set<std::string>{"gerbers", "gerbers/top.paste.gtp", "gerbers/top.paste.stl",
                                   "gerbers/top.paste.png", "gerbers/top.paste_outline.png",
                                   "outline", "outline/edge.gko"}));
}

TEST(EndToEnd, FatalInputErrors) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Stdout;
    std::string LogMessage;
  };
  const Case cases[] = {
      {"missing paste layer",
       {"missing.gtp", "board.gko"},
       "Parsing missing.gtp...\n",
       "Error parsing gerber: open missing.gtp: no such file or directory"},
      {"missing outline",
       {"board.gtp", "missing.gko"},
       "Parsing board.gtp...\nParsing outline missing.gko...\n",
       "Error parsing outline gerber: open missing.gko: no such file or directory"},
      // The input is named, not the model path made from it.
      {"paste layer in a missing folder",
       {"nodir/x.gtp"},
       "Parsing nodir/x.gtp...\n",
       "Error parsing gerber: open nodir/x.gtp: no such file or directory"},
      {"outline in a missing folder, model in another",
       {"-o", "nodir2/out.stl", "board.gtp", "nodir/x.gko"},
       "Parsing board.gtp...\nParsing outline nodir/x.gko...\n",
       "Error parsing outline gerber: open nodir/x.gko: no such file or directory"},
      // A folder as the first path is a set.
      {"empty folder as the set",
       {"adir"},
       "",
       "Error: no top paste layer in adir; found no Gerber files"},
      {"directory as outline",
       {"board.gtp", "adir"},
       "Parsing board.gtp...\nParsing outline adir...\n",
       "Error parsing outline gerber: read adir: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Board board;
    ASSERT_EQ(::mkdir((board.Dir + "/adir").c_str(), 0777), 0);
    std::vector<std::string> args{"-keep-png"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ProcessResult r = RunTool(board.Dir, args);
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, c.Stdout);
    // Exactly one log line: the local timestamp, the message, a line break.
    EXPECT_TRUE(std::regex_match(r.Stderr, std::regex(std::string(kTimestamp) + "(.*)\n")))
        << r.Stderr;
    EXPECT_EQ(r.Stderr.substr(20), c.LogMessage + "\n");
    EXPECT_EQ(listFiles(board.Dir), (std::set<std::string>{"board.gtp", "board.gko", "adir"}));
  }
}

TEST(EndToEnd, LogTimestampIsTheLocalTimeOfTheRun) {
  const Board board;
  const std::time_t before = std::time(nullptr);
  const ProcessResult r = RunTool(board.Dir, {"missing.gtp"});
  const std::time_t after = std::time(nullptr);
  std::tm tm{};
  ASSERT_NE(strptime(r.Stderr.substr(0, 19).c_str(), "%Y/%m/%d %H:%M:%S", &tm), nullptr)
      << r.Stderr;
  tm.tm_isdst = -1;
  const std::time_t logged = std::mktime(&tm);
  EXPECT_GE(logged, before - 1);
  EXPECT_LE(logged, after + 1);
}

TEST(EndToEnd, UnwritablePNGsWarnAndAnUnwritableModelIsRefusedFirst) {
  struct Case {
    const char* Name;
    std::vector<std::string> InTheWay;
    int Status;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"both PNGs",
       {"board.png", "board_outline.png"},
       0,
       {
           "Parsing board.gtp...",
           "Parsing outline board.gko...",
           "Rendering to internal image...",
           "Rendering outline to internal image...",
           "Saving intermediate PNG to board.png...",
           "TS Warning: Could not create PNG file: open board.png: is a directory",
           "Saving intermediate Outline PNG to board_outline.png...",
           "TS Warning: Could not create Outline PNG file: open board_outline.png: is a directory",
           kGenerating,
           "Computing wall mask...",
           "Saving to board.stl (N triangles)...",
           kSuccess,
       }},
      // Before any work is done.
      {"the model and the PNGs",
       {"board.png", "board_outline.png", "board.stl"},
       1,
       {"TS Error writing STL: open board.stl: is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Tests may run as root, whom permission bits do not stop: directories in
    // the way of the outputs make every creation fail.
    const Board board;
    for (const std::string& name : c.InTheWay) {
      ASSERT_EQ(::mkdir((board.Dir + "/" + name).c_str(), 0777), 0);
    }
    int status = -1;
    const std::string out =
        runToolJoined(board.Dir, {"-dpi=254", "-keep-png", "board.gtp", "board.gko"}, &status);
    EXPECT_EQ(status, c.Status);
    const std::vector<std::string> lines = normalisedLines(out);
    ASSERT_EQ(lines.size(), c.Lines.size()) << out;
    const std::regex ts(std::string("^") + kTimestamp);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(std::regex_replace(lines[i], ts, "TS "), c.Lines[i]);
    }
  }
}

TEST(EndToEnd, EmptyRasterLeavesNoPNGAndStillWritesTheModel) {
  // At 0.01 DPI the frame is less than one pixel.
  const Board board;
  int status = -1;
  const std::string out =
      runToolJoined(board.Dir, {"-dpi=0.01", "-keep-png", "board.gtp", "board.gko"}, &status);
  EXPECT_EQ(status, 0) << out;
  const std::regex encodeWarning(std::string(kTimestamp) +
                                 "Warning: Could not encode (Outline )?PNG: .*");
  const std::vector<std::string> lines = splitLines(out);
  // A raster of no pixels paints nothing and holds no board: both warned of.
  ASSERT_EQ(lines.size(), 14u) << out;
  EXPECT_NE(lines[3].find("Warning: board.gtp: the paste layer paints nothing"), std::string::npos);
  EXPECT_EQ(lines[5], "Saving intermediate PNG to board.png...");
  EXPECT_TRUE(std::regex_match(lines[6], encodeWarning)) << lines[6];
  EXPECT_EQ(lines[6].find("Outline"), std::string::npos);
  EXPECT_EQ(lines[7], "Saving intermediate Outline PNG to board_outline.png...");
  EXPECT_TRUE(std::regex_match(lines[8], encodeWarning)) << lines[8];
  EXPECT_NE(lines[8].find("Outline PNG"), std::string::npos);
  EXPECT_NE(lines[11].find("Warning: board.gko: the outline encloses no board"), std::string::npos);
  EXPECT_EQ(lines[12], "Saving to board.stl (0 triangles)...");
  EXPECT_EQ(lines[13], kSuccess);
  EXPECT_EQ(listFiles(board.Dir), (std::set<std::string>{"board.gtp", "board.gko", "board.stl"}));
  EXPECT_EQ(fileSize(board.Dir + "/board.stl"), 84);
}

TEST(EndToEnd, EmptyDrawingStillWritesAModel) {
  struct Case {
    const char* Name;
    std::vector<std::string> Options;
    int64_t Triangles;
  };
  // The empty extent (0, 0)-(10, 10), padded by 2 and widened by the 6 mm
  // margin, is 26 mm: 260 pixel rows at 254 DPI, each one all-solid box.
  const Case cases[] = {
      {"default height", {"-dpi=254"}, 260 * 12},
      {"no stencil height", {"-dpi=254", "-height=0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    copyFixture(fixture("empty.gtp"), dir, "empty.gtp");
    std::vector<std::string> args = c.Options;
    args.emplace_back("empty.gtp");
    const ProcessResult r = RunTool(dir, args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(printedCount(r.Stdout), c.Triangles) << r.Stdout;
    const std::string stl = ReadFile(dir + "/empty.stl");
    EXPECT_EQ(stlCount(stl), c.Triangles);
    EXPECT_EQ(static_cast<int64_t>(stl.size()), 84 + 50 * c.Triangles);
  }
}

TEST(EndToEnd, PrintedTriangleCountIsTheFilesCount) {
  const std::string dir = MakeTempDir();
  copyFixture(SourcePath("examples/demo-paste.gtp"), dir, "demo-paste.gtp");
  copyFixture(SourcePath("examples/demo-outline.gko"), dir, "demo-outline.gko");
  const ProcessResult r = RunTool(dir, {"-dpi=400", "demo-paste.gtp", "demo-outline.gko"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  const int64_t printed = printedCount(r.Stdout);
  ASSERT_GT(printed, 0) << r.Stdout;
  const std::string stl = ReadFile(dir + "/demo-paste.stl");
  EXPECT_EQ(stlCount(stl), printed);
  EXPECT_EQ(static_cast<int64_t>(stl.size()), 84 + 50 * printed);
}

// -mesh=boxes is the default's file byte for byte; -mesh solid prints the
// same lines and writes the triangles it counts, fewer than the boxes.
TEST(EndToEnd, MeshLayouts) {
  const std::string dir = MakeTempDir();
  copyFixture(SourcePath("examples/demo-paste.gtp"), dir, "demo-paste.gtp");
  copyFixture(SourcePath("examples/demo-outline.gko"), dir, "demo-outline.gko");
  struct Run {
    std::string Stdout;
    std::string Model;
  };
  const auto run = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-dpi=400"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"demo-paste.gtp", "demo-outline.gko"});
    const ProcessResult r = RunTool(dir, args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    return Run{r.Stdout, ReadFile(dir + "/demo-paste.stl")};
  };
  const Run plain = run({});
  const Run boxes = run({"-mesh=boxes"});
  const Run solid = run({"-mesh", "solid"});
  EXPECT_EQ(boxes.Stdout, plain.Stdout);
  EXPECT_TRUE(boxes.Model == plain.Model) << "-mesh=boxes changed the model file";
  EXPECT_EQ(normalisedLines(solid.Stdout), normalisedLines(plain.Stdout));
  const int64_t printed = printedCount(solid.Stdout);
  ASSERT_GT(printed, 0) << solid.Stdout;
  EXPECT_LT(printed, printedCount(plain.Stdout));
  EXPECT_EQ(stlCount(solid.Model), printed);
  EXPECT_EQ(static_cast<int64_t>(solid.Model.size()), 84 + 50 * printed);
}

TEST(EndToEnd, PNGFilesHoldTheRastersOfTheSharedFrame) {
  struct Case {
    const char* Name;
    const char* Outline;  // fixture, or empty for none
    std::vector<std::string> Options;
    raster::Bounds Frame;  // the united extents plus the margin
  };
  // pads.gtp spans (1, 2)-(22, 12) after padding by 2; the margin is
  // 5 + wall thickness on every side.
  const Case cases[] = {
      {"paste only", "", {}, {-5, -4, 28, 18}},
      {"outline around the pads", "outline.gko", {}, {-8, -8, 38, 28}},
      {"outline inside the pads", "inside.gko", {}, {-5, -4, 28, 18}},
      {"outline past the left and top", "left-top.gko", {}, {-18, -4, 28, 38}},
      {"thicker wall, wider margin", "outline.gko", {"-wall-thickness=2"}, {-9, -9, 39, 29}},
  };
  constexpr double kDPI = 254;  // 10 pixels per millimetre
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string outline = c.Outline;
    const Board board("board.gtp", "");
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"-dpi=254", "-keep-png", "board.gtp"});
    if (!outline.empty()) {
      copyFixture(fixture(outline), board.Dir, "board.gko");
      args.emplace_back("board.gko");
    }
    const ProcessResult r = RunTool(board.Dir, args);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;

    struct Layer {
      std::string Gerber;
      std::string Png;
    };
    std::vector<Layer> layers{{fixture("pads.gtp"), "board.png"}};
    if (!outline.empty()) {
      layers.push_back({fixture(outline), "board_outline.png"});
    }
    for (const Layer& layer : layers) {
      SCOPED_TRACE(layer.Png);
      const gerber::Expected<gerber::GerberFile> gf = gerber::ReadGerberFile(layer.Gerber);
      ASSERT_TRUE(gf.ok());
      const gerber::Expected<raster::Raster> expected = raster::Render(gf.value(), kDPI, c.Frame);
      ASSERT_TRUE(expected.ok());
      EXPECT_EQ(expected.value().Width(), std::lround((c.Frame.MaxX - c.Frame.MinX) * 10));
      const auto png = DecodePNG(ReadFile(board.Dir + "/" + layer.Png));
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(png->ColorType, 2);
      EXPECT_EQ(testing_support::CountMismatches(*png, expected.value()), 0);
    }
  }
}

// The frame is the positions padded by 2 mm plus the margin (5 + wall
// thickness) wherever that holds what is painted; a shape reaching past it
// widens it only by what it paints beyond, with room for the wall.
TEST(EndToEnd, FrameIsThePaddedPositionsWhereTheyHoldThePaint) {
  struct Case {
    const char* Name;
    std::string Body;
    uint32_t Width, Height;
    int64_t Triangles;  // -1: not checked
  };
  const std::string head = "%FSLAX46Y46*%\n%MOMM*%\n";
  const Case cases[] = {
      // 16 rows, 6 of them through the pad in two boxes.
      {"a 10 x 6 mm pad at the origin", "%ADD10R,10X6*%\nD10*\nX0Y0D03*\n", 16, 16, 12 * 22},
      {"two flashes of a 7 x 5 mm pad", "%ADD10R,7X5*%\nD10*\nX0Y0D03*\nX3000000Y5000000D03*\n", 19,
       21, -1},
      // Past the margin: the pad's half width, 1 mm wall and 1 mm more.
      {"a 20 mm pad", "%ADD10C,20*%\nD10*\nX0Y0D03*\n", 24, 24, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/p.gtp", head + c.Body + "M02*\n");
    const ProcessResult r = RunTool(dir, {"-dpi=25.4", "-keep-png", "p.gtp"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    const auto png = DecodePNG(ReadFile(dir + "/p.png"));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->Width, c.Width);
    EXPECT_EQ(png->Height, c.Height);
    if (c.Triangles >= 0) {
      EXPECT_EQ(printedCount(r.Stdout), c.Triangles);
    }
  }
}

TEST(EndToEnd, ExistingOutputsAreReplaced) {
  const Board board;
  const std::string junk(1 << 20, 'x');
  for (const char* name : {"board.stl", "board.png", "board_outline.png"}) {
    WriteFile(board.Dir + "/" + name, junk);
  }
  const ProcessResult r = RunTool(board.Dir, {"-dpi=254", "-keep-png", "board.gtp", "board.gko"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(r.Stderr, "");
  const std::string stl = ReadFile(board.Dir + "/board.stl");
  EXPECT_EQ(static_cast<int64_t>(stl.size()), 84 + 50 * static_cast<int64_t>(stlCount(stl)));
  EXPECT_EQ(stl.compare(0, 27, "Generated by ferrocastanide"), 0);
  for (const char* name : {"board.png", "board_outline.png"}) {
    SCOPED_TRACE(name);
    const auto png = DecodePNG(ReadFile(board.Dir + "/" + name));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->Width, 460u);
  }
}

TEST(EndToEnd, RefusesToOverwriteAnInput) {
  enum class Link { None, Hard, Symbolic };
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    Link LinkStl;  // board.stl made a link to other.gko before the run
    std::string Message;
  };
  const Case cases[] = {
      {"model path is the paste layer",
       {"board.stl"},
       Link::None,
       "Error: output board.stl would overwrite input board.stl"},
      {"PNG path is the paste layer",
       {"-keep-png", "board.png", "other.gko"},
       Link::None,
       "Error: output board.png would overwrite input board.png"},
      {"outline PNG path is the outline",
       {"-keep-png", "board.gtp", "board_outline.png"},
       Link::None,
       "Error: output board_outline.png would overwrite input board_outline.png"},
      {"model is a hard link of the outline",
       {"board.gtp", "other.gko"},
       Link::Hard,
       "Error: output board.stl would overwrite input other.gko"},
      {"model is a symbolic link to the outline",
       {"board.gtp", "other.gko"},
       Link::Symbolic,
       "Error: output board.stl would overwrite input other.gko"},
      {"outline named another way",
       {"board.gtp", "./board.stl"},
       Link::None,
       "Error: output board.stl would overwrite input ./board.stl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    // Every name the cases use as an input exists, holding a valid board.
    for (const char* name : {"board.gtp", "board.stl", "board.png", "board_outline.png"}) {
      copyFixture(fixture("pads.gtp"), dir, name);
    }
    copyFixture(fixture("outline.gko"), dir, "other.gko");
    if (c.LinkStl != Link::None) {
      const std::string stl = dir + "/board.stl";
      ASSERT_EQ(::unlink(stl.c_str()), 0);
      const int made = c.LinkStl == Link::Hard ? ::link((dir + "/other.gko").c_str(), stl.c_str())
                                               : ::symlink("other.gko", stl.c_str());
      ASSERT_EQ(made, 0);
    }
    const std::set<std::string> before = listFiles(dir);
    const ProcessResult r = RunTool(dir, c.Args);
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_TRUE(std::regex_match(r.Stderr, std::regex(std::string(kTimestamp) + ".*\n")))
        << r.Stderr;
    EXPECT_EQ(r.Stderr.substr(std::min<size_t>(20, r.Stderr.size())), c.Message + "\n");
    EXPECT_EQ(listFiles(dir), before);
    EXPECT_EQ(ReadFile(dir + "/other.gko"), ReadFile(fixture("outline.gko")));
    EXPECT_EQ(ReadFile(dir + "/board.png"), ReadFile(fixture("pads.gtp")));
    EXPECT_EQ(ReadFile(dir + "/board_outline.png"), ReadFile(fixture("pads.gtp")));
  }
}

TEST(EndToEnd, InputNamedLikeAnUnwrittenOutputIsAccepted) {
  // Without -keep-png no PNG is written, so a paste layer named board.png is fine.
  const Board board("board.png", "");
  const ProcessResult r = RunTool(board.Dir, {"-dpi=254", "board.png"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(ReadFile(board.Dir + "/board.png"), ReadFile(fixture("pads.gtp")));
  EXPECT_GT(fileSize(board.Dir + "/board.stl"), 84);
}

TEST(EndToEnd, FrameTooLargeToRenderIsAFatalError) {
  const Board board;
  // Limits, so that a failure of the guard shows as a failed test and not as
  // a machine out of memory.
  testing_support::RunLimits limits;
  limits.TimeoutSeconds = 120;
  limits.AddressSpaceBytes = 4ULL << 30;
  // Under AddressSanitizer an impossible allocation aborts unless it may
  // return null, as it does in a plain build.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string savedAsan = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (savedAsan + ":allocator_may_return_null=1").c_str(), 1);
  const ProcessResult r = RunProcess(
      {ToolPath(), "-dpi=1e7", "-keep-png", "board.gtp", "board.gko"}, board.Dir, limits);
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Stdout,
            "Parsing board.gtp...\nParsing outline board.gko...\n"
            "Rendering to internal image...\n");
  // The frame (-8, -8)-(38, 28) in millimetres at 1e7 dots per inch.
  const double scale = 1e7 / 25.4;
  const auto width = static_cast<int64_t>(46.0 * scale);
  const auto height = static_cast<int64_t>(36.0 * scale);
  // The fatal line ends the output (a sanitizer may warn before it).
  EXPECT_TRUE(std::regex_search(r.Stderr, std::regex(std::string("(^|\n)") + kTimestamp +
                                                     "Error rendering gerber: [^\n]*\n$")))
      << r.Stderr;
  EXPECT_NE(r.Stderr.find(std::to_string(width)), std::string::npos) << r.Stderr;
  EXPECT_NE(r.Stderr.find(std::to_string(height)), std::string::npos) << r.Stderr;
  EXPECT_EQ(listFiles(board.Dir), (std::set<std::string>{"board.gtp", "board.gko"}));
}

}  // namespace

namespace {

// Whether the PNG pixel (x, y) is painted.
bool painted(const testing_support::DecodedPNG& png, int64_t x, int64_t y) {
  return png.RGB[static_cast<size_t>((y * png.Width + x) * 3)] != 0;
}

}  // namespace

TEST(EndToEnd, InchOutlineAndMillimetrePasteLayerShareOnePixelFrame) {
  // A 2 x 1.2 inch outline and a millimetre paste layer with 0.5 mm dots on
  // its four corners: one frame in millimetres, both rasters of one size, and
  // every dot centre lies on the outline's stroke.
  const std::string dir = MakeTempDir();
  copyFixture(SourcePath("tests/fixtures/gerber/units-mm-paste.gbr"), dir, "paste.gbr");
  copyFixture(SourcePath("tests/fixtures/gerber/units-inch-outline.gbr"), dir, "outline.gbr");
  const ProcessResult r = RunTool(dir, {"-keep-png", "paste.gbr", "outline.gbr"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  const auto paste = DecodePNG(ReadFile(dir + "/paste.png"));
  const auto outline = DecodePNG(ReadFile(dir + "/paste_outline.png"));
  ASSERT_TRUE(paste.has_value());
  ASSERT_TRUE(outline.has_value());
  ASSERT_EQ(paste->Width, outline->Width);
  ASSERT_EQ(paste->Height, outline->Height);
  // Frame: the dots' and the outline's positions (0, 0)-(50.8, 30.48) mm, 2 mm
  // of padding (which holds the apertures) and the 6 mm margin.
  EXPECT_NEAR(paste->Width, (50.8 + 16) / 0.0254, 2);
  int corners = 0;
  for (int64_t y = 1; y + 1 < paste->Height; ++y) {
    for (int64_t x = 1; x + 1 < paste->Width; ++x) {
      // A dot centre: painted with all four axis neighbours at distance 9
      // painted too (the dot is 19.7 px across).
      if (painted(*paste, x, y) && painted(*paste, x - 9, y) && painted(*paste, x + 9, y) &&
          painted(*paste, x, y - 9) && painted(*paste, x, y + 9) && !painted(*paste, x - 11, y) &&
          !painted(*paste, x + 11, y) && !painted(*paste, x, y - 11) &&
          !painted(*paste, x, y + 11)) {
        EXPECT_TRUE(painted(*outline, x, y)) << "dot centre at " << x << ", " << y;
        ++corners;
      }
    }
  }
  EXPECT_GT(corners, 0);
}

namespace {

// Standard error with each line's timestamp replaced by "TS ".
std::vector<std::string> logLines(const std::string& err) {
  std::vector<std::string> lines = splitLines(err);
  const std::regex ts(std::string("^") + kTimestamp);
  for (std::string& l : lines) {
    l = std::regex_replace(l, ts, "TS ");
  }
  return lines;
}

int64_t paintedPixels(const testing_support::DecodedPNG& png) {
  int64_t n = 0;
  for (int64_t y = 0; y < png.Height; ++y) {
    for (int64_t x = 0; x < png.Width; ++x) {
      n += painted(png, x, y) ? 1 : 0;
    }
  }
  return n;
}

}  // namespace

// The unit a file is read in: its last unit statement, inch when it has none
// (a legacy file), which is warned of. A disc of one unit is 1 mm or 25.4 mm
// across; at 254 DPI its area is 78.5 or 50,671 pixels.
TEST(EndToEnd, UnitsOfTheFile) {
  struct Case {
    const char* Name;
    std::string Header;
    double DiameterMM;
    std::vector<std::string> Log;
  };
  const Case cases[] = {
      {"no unit statement",
       "",
       25.4,
       {"TS Warning: board.gtp: no unit statement (MO, G70 or G71); read as inch"}},
      {"G70", "G70*\n", 25.4, {}},
      {"G71", "G71*\n", 1, {}},
      {"%MOIN% after a G71", "G71*\n%MOIN*%\n", 25.4, {}},
      {"%MOMM%", "%MOMM*%\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/board.gtp",
              "%FSLAX24Y24*%\n" + c.Header + "%ADD10C,1*%\nD10*\nX10000Y10000D03*\nM02*\n");
    const ProcessResult r = RunTool(dir, {"-dpi=254", "-keep-png", "board.gtp"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(logLines(r.Stderr), c.Log);
    const auto png = DecodePNG(ReadFile(dir + "/board.png"));
    ASSERT_TRUE(png.has_value());
    const double area = M_PI / 4 * (c.DiameterMM * 10) * (c.DiameterMM * 10);
    EXPECT_NEAR(static_cast<double>(paintedPixels(*png)), area, 0.05 * area);
  }
}

// %IPNEG%: the image is inverted within the file's extent (its positions
// padded by 2 mm), as viewers show it: a 1 mm disc at (1, 1) mm becomes a
// 4 x 4 mm dark square (40 x 40 px at 254 DPI) with a round hole.
TEST(EndToEnd, NegativeImageIsInverted) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/board.gtp",
            "%FSLAX24Y24*%\n%MOMM*%\n%IPNEG*%\n%ADD10C,1*%\nD10*\nX10000Y10000D03*\nM02*\n");
  const ProcessResult r = RunTool(dir, {"-dpi=254", "-keep-png", "board.gtp"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  const auto png = DecodePNG(ReadFile(dir + "/board.png"));
  ASSERT_TRUE(png.has_value());
  const double hole = M_PI / 4 * 10 * 10;
  EXPECT_NEAR(static_cast<double>(paintedPixels(*png)), 40 * 40 - hole, 0.05 * hole);
}

// Files that are not Gerber are refused before anything is written: one
// fatal line that says what the file looks like, exit status 1, no output
// file made and an existing model left as it was.
TEST(EndToEnd, RefusesFilesThatAreNotGerber) {
  struct Case {
    const char* Name;
    std::string Content;
    bool AsOutline;  // given as the outline, with pads.gtp as the paste layer
    std::string Message;
  };
  const std::string kDrill =
      "M48\n; DRILL file {KiCad 6.0.11}\nFMAT,2\nMETRIC\nT1C0.400\nT2C1.000\n%\nG90\nG05\nT1\n"
      "X10.0Y-10.0\nT2\nX20.0Y-15.0\nM30\n";
  const std::string kJob =
      "{\n  \"Header\": {\n    \"GenerationSoftware\": {\n      \"Vendor\": \"KiCad\"\n    }\n  "
      "},\n"
      "  \"FilesAttributes\": [\n    {\n      \"Path\": \"board-F_Paste.gtp\"\n    }\n  ]\n}\n";
  const std::string kZip =
      std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + "board-F_Paste.gtp";
  const Case cases[] = {
      {"Excellon drill file", kDrill, false,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like an Excellon drill file"},
      {"drill file without M48", "INCH,LZ\nT01C0.0236\n%\nT01\nX001000Y001000\nM30\n", false,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like an Excellon drill file"},
      // A zip archive or a job file as the first path is a set (see sets_test.cpp).
      {"zip archive as the outline", kZip, true,
       "Error parsing outline gerber: board.gko: not a Gerber file: it looks like a zip archive"},
      {"PNG picture", ReadFile(SourcePath("docs/example-paste.png")), false,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like a PNG picture"},
      {"gzip data", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), false,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like a binary file"},
      {"Gerber job file as the outline", kJob, true,
       "Error parsing outline gerber: board.gko: not a Gerber file: it looks like a Gerber job "
       "file (JSON)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool existingModel : {false, true}) {
      SCOPED_TRACE(existingModel ? "with an existing model" : "without a model");
      const std::string dir = MakeTempDir();
      if (c.AsOutline) {
        copyFixture(fixture("pads.gtp"), dir, "board.gtp");
        WriteFile(dir + "/board.gko", c.Content);
      } else {
        WriteFile(dir + "/board.gtp", c.Content);
        copyFixture(fixture("outline.gko"), dir, "board.gko");
      }
      const std::string junk = "an earlier model";
      if (existingModel) {
        WriteFile(dir + "/board.stl", junk);
      }
      const std::set<std::string> before = listFiles(dir);
      const ProcessResult r = RunTool(dir, {"-keep-png", "board.gtp", "board.gko"});
      EXPECT_EQ(r.ExitStatus, 1);
      EXPECT_EQ(r.Stdout.find("Rendering"), std::string::npos) << r.Stdout;
      EXPECT_EQ(logLines(r.Stderr), std::vector<std::string>{"TS " + c.Message});
      EXPECT_EQ(listFiles(dir), before);
      if (existingModel) {
        EXPECT_EQ(ReadFile(dir + "/board.stl"), junk);
      }
    }
  }
}

// Warnings go to standard error and leave the exit status at 0: the reader's
// notes with file and line (ten at most, then a count), a paste layer that
// paints nothing, an outline that is open.
TEST(EndToEnd, WarningsAndAModel) {
  std::string manyNotes = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1*%\n";
  std::vector<std::string> manyLog;
  for (int i = 11; i <= 23; ++i) {
    manyNotes += "%ADD" + std::to_string(i) + "C,1.O*%\n";
    if (manyLog.size() < 10) {
      manyLog.push_back("TS Warning: board.gtp:" + std::to_string(i - 7) + ": aperture D" +
                        std::to_string(i) + ": malformed parameter \"1.O\"; not defined");
    }
  }
  manyNotes += "D10*\nX1000000Y1000000D03*\nM02*\n";
  manyLog.push_back("TS Warning: board.gtp: \u2026 and 3 more");

  struct Case {
    const char* Name;
    std::string Paste;             // content of board.gtp
    std::string Outline;           // fixture, or empty for none
    std::vector<std::string> Log;  // a line ending in ".*" matches as a pattern
  };
  const Case cases[] = {
      {"ten notes shown, the rest counted", manyNotes, "", manyLog},
      {"empty paste layer",
       ReadFile(fixture("empty.gtp")),
       "outline.gko",
       {"TS Warning: board.gtp: the paste layer paints nothing; the stencil has no openings"}},
      {"open outline",
       ReadFile(fixture("pads.gtp")),
       "open-outline.gko",
       {"TS Warning: board.gko: the board covers [0-9] % of the outline's extent; is the "
        "outline open\\?"}},
      {"closed outline", ReadFile(fixture("pads.gtp")), "outline.gko", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/board.gtp", c.Paste);
    std::vector<std::string> args{"-dpi=254", "board.gtp"};
    if (!c.Outline.empty()) {
      copyFixture(fixture(c.Outline), dir, "board.gko");
      args.emplace_back("board.gko");
    }
    const ProcessResult r = RunTool(dir, args);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_TRUE(r.Stdout.ends_with(std::string(kSuccess) + "\n")) << r.Stdout;
    EXPECT_GE(fileSize(dir + "/board.stl"), 84);
    const std::vector<std::string> lines = logLines(r.Stderr);
    ASSERT_EQ(lines.size(), c.Log.size()) << r.Stderr;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.Log[i]))) << lines[i];
    }
  }
}
