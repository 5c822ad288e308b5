// Hostile inputs through the built executable, under a time limit and an
// address-space limit: each ends in a correct model (exit 0, the success line,
// a file of 84 + 50 × the printed triangle count) or in one fatal log line
// that says what is wrong (exit 1, no success line, no model file), never in
// a signal. Inputs are generated into a fresh directory per case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/raster.h"
#include "support/process.h"
#include "support/zip_writer.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunLimits;
using testing_support::RunProcess;
using testing_support::ScratchFileSystem;
using testing_support::SourcePath;
using testing_support::ToolPath;
using testing_support::WriteFile;

#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSlowdown = 6;  // sanitizer builds run several times slower
#else
constexpr unsigned kSlowdown = 1;
#endif

// The limits every case runs under. The largest legitimate case here, a
// frame of about 1.1 GB with its mesh, peaks near 1.1 GB; 8 GiB leaves room
// for the tool's documented per-pixel costs (three bytes per frame pixel with
// an outline, 32 bytes per box) without letting a runaway allocation take the
// machine.
RunLimits limits() {
  RunLimits l;
  l.TimeoutSeconds = 60 * kSlowdown;
  l.AddressSpaceBytes = 8ULL << 30;
  return l;
}

const std::string kHeader = "%FSLAX46Y46*%\n%MOMM*%\n";

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

// One round pad of 1 mm at (1, 1).
std::string onePad() {
  return kHeader + "%ADD10C,1*%\nD10*\nX1000000Y1000000D03*\nM02*\n";
}

// The pad and, after it, whatever `rest` adds.
std::string onePadThen(const std::string& rest) {
  return kHeader + "%ADD10C,1*%\nD10*\nX1000000Y1000000D03*\n" + rest + "M02*\n";
}

// A macro aperture of `body` flashed at (1, 1).
std::string macroPad(const std::string& body) {
  return kHeader + "%AMM*\n" + body + "%\n%ADD10M,1*%\nD10*\nX1000000Y1000000D03*\nM02*\n";
}

// A 4 × 3 mm rectangle at (1, 1) as a region whose contour visits `perSide`
// vertices along each side.
std::string rectangleRegion(int perSide) {
  std::string s = kHeader + "G36*\nX1000000Y1000000D02*\n";
  auto side = [&](double x0, double y0, double x1, double y1) {
    for (int i = 1; i <= perSide; ++i) {
      const double t = static_cast<double>(i) / perSide;
      const auto x = static_cast<int64_t>((x0 + (x1 - x0) * t) * 1e6);
      const auto y = static_cast<int64_t>((y0 + (y1 - y0) * t) * 1e6);
      s += "X" + std::to_string(x) + "Y" + std::to_string(y) + "D01*\n";
    }
  };
  side(1, 1, 5, 1);
  side(5, 1, 5, 4);
  side(5, 4, 1, 4);
  side(1, 4, 1, 1);
  return s + "G37*\nM02*\n";
}

// A comb: a region whose contour runs up and down `teeth` times, 10 mm tall,
// the teeth 4 nm apart: far more edges cross each row than it has pixels.
std::string combRegion(int teeth) {
  std::string s = kHeader + "G36*\nX1000000Y1000000D02*\n";
  for (int i = 0; i < teeth; ++i) {
    const std::string x0 = std::to_string(1000000 + i * 4);
    const std::string x1 = std::to_string(1000000 + i * 4 + 2);
    s.append("X").append(x0).append("Y11000000D01*\nX").append(x1);
    s.append("Y11000000D01*\nX").append(x1).append("Y1000000D01*\n");
  }
  return s + "X1000000Y1000000D01*\nG37*\nM02*\n";
}

// Vertical strokes one pixel wide (at 25,400 DPI) every other column over a
// 30 × 30 mm field: more boxes than a binary STL file can count.
[[maybe_unused]] std::string pixelStripes() {  // not run under the sanitizers
  // A draw of no length at the origin starts the frame at -8 mm, so the strokes
  // lie on pixel centres.
  std::string s = kHeader + "%ADD10C,0.0005*%\nD10*\nX0Y0D02*\nX0Y0D01*\n";
  for (int i = 0; i < 15000; ++i) {
    const std::string x = std::to_string(i * 2000 + 500);  // on pixel centres
    s.append("X").append(x).append("Y0D02*\nX").append(x).append("Y30000000D01*\n");
  }
  return s + "M02*\n";
}

// ModelOrFatal: the rows whose answer is a policy of the painter (a cap on
// replicated work, say): either outcome passes, each checked as above.
enum class Outcome { Model, Fatal, OptionError, ModelOrFatal };

struct Row {
  std::string Name;
  std::function<std::string()> Paste{};  // the paste layer's content
  std::vector<std::string> Options{};    // before the paths
  Outcome Expect = Outcome::Model;
  // Fatal: what the fatal line's message must match (after the timestamp);
  // OptionError: what the first line on standard error must match.
  std::string FatalPattern{};
  // Model: a plain input whose model (with the same options) must be byte
  // for byte the same; none when null.
  std::function<std::string()> SameAs{};
  int64_t Triangles = -1;                    // Model: the expected count, -1 when not fixed
  std::function<std::string()> Outline{};    // an outline file, when not null
  unsigned long long AddressSpaceBytes = 0;  // a lower limit than limits(), when not 0
};

const char* const kSuccess = "Success! Happy printing.\n";
using testing_support::kTimestamp;

int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The count printed in "Saving to <path> (<n> triangles)...", or -1.
int64_t printedCount(const std::string& out) {
  std::smatch m;
  static const std::regex saving(R"(Saving to .* \((\d+) triangles\)\.\.\.\n)");
  return std::regex_search(out, m, saving) ? std::stoll(m[1]) : -1;
}

uint32_t stlCountField(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 84) {
    return UINT32_MAX;
  }
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) {
    n = (n << 8) | static_cast<uint8_t>(bytes[80 + i]);
  }
  return n;
}

// Sanitizer builds abort on an impossible allocation unless it may return
// null, as it does in a plain build.
class AsanMayReturnNull {
 public:
  AsanMayReturnNull() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    had_ = asan != nullptr;
    saved_ = had_ ? asan : "";
    setenv("ASAN_OPTIONS", (saved_ + ":allocator_may_return_null=1").c_str(), 1);
  }
  ~AsanMayReturnNull() {
    if (had_) {
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  AsanMayReturnNull(const AsanMayReturnNull&) = delete;
  AsanMayReturnNull& operator=(const AsanMayReturnNull&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

ProcessResult runTool(const std::string& dir, const std::vector<std::string>& options,
                      bool withOutline, unsigned long long addressSpace = 0) {
  std::vector<std::string> argv{ToolPath()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.emplace_back("board.gtp");
  if (withOutline) {
    argv.emplace_back("board.gko");
  }
  RunLimits l = limits();
  if (addressSpace != 0) {
    l.AddressSpaceBytes = addressSpace;
  }
  return RunProcess(argv, dir, l);
}

// Removes a test's directory and what it holds when it goes out of scope.
class TempDir {
 public:
  TempDir() : path_(MakeTempDir()) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void checkRow(const Row& row) {
  SCOPED_TRACE(row.Name);
  const AsanMayReturnNull asan;
  const TempDir temp;
  const std::string& dir = temp.Path();
  WriteFile(dir + "/board.gtp", row.Paste());
  if (row.Outline) {
    WriteFile(dir + "/board.gko", row.Outline());
  }
  const ProcessResult r =
      runTool(dir, row.Options, static_cast<bool>(row.Outline), row.AddressSpaceBytes);
  ASSERT_EQ(r.Signal, 0) << "killed by a signal (" << r.Signal << ")\n" << r.Combined;
  const std::string stl = dir + "/board.stl";

  if (row.Expect == Outcome::OptionError) {
    EXPECT_EQ(r.ExitStatus, 2) << r.Combined;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_TRUE(std::regex_search(r.Stderr, std::regex("^" + row.FatalPattern + "\n"))) << r.Stderr;
    EXPECT_EQ(fileSize(stl), -1) << "a model file was left";
    return;
  }
  if (row.Expect == Outcome::Fatal || (row.Expect == Outcome::ModelOrFatal && r.ExitStatus != 0)) {
    EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
    EXPECT_EQ(r.Stdout.find("Success"), std::string::npos) << r.Stdout;
    // The fatal line is the last thing written (a sanitizer may warn before it).
    EXPECT_TRUE(std::regex_search(
        r.Stderr, std::regex(std::string("(^|\n)") + kTimestamp + row.FatalPattern + "\n$")))
        << r.Stderr;
    EXPECT_EQ(fileSize(stl), -1) << "a model file was left";
    return;
  }

  ASSERT_EQ(r.ExitStatus, 0) << r.Combined;
  EXPECT_TRUE(r.Stdout.size() >= 25 && r.Stdout.ends_with(kSuccess)) << r.Stdout;
  const int64_t count = printedCount(r.Stdout);
  ASSERT_GE(count, 0) << r.Stdout;
  EXPECT_EQ(fileSize(stl), 84 + 50 * count);
  EXPECT_EQ(stlCountField(stl), static_cast<uint64_t>(count));
  if (row.Triangles >= 0) {
    EXPECT_EQ(count, row.Triangles);
  }
  if (row.SameAs) {
    const TempDir plainTemp;
    const std::string& plainDir = plainTemp.Path();
    WriteFile(plainDir + "/board.gtp", row.SameAs());
    if (row.Outline) {
      WriteFile(plainDir + "/board.gko", row.Outline());
    }
    const ProcessResult plain = runTool(plainDir, row.Options, static_cast<bool>(row.Outline));
    ASSERT_EQ(plain.ExitStatus, 0) << plain.Combined;
    EXPECT_TRUE(ReadFile(stl) == ReadFile(plainDir + "/board.stl"))
        << "the model differs from that of the plain input";
  }
}

std::string digits(char d, size_t n) {
  return std::string(n, d);
}

std::string empty() {
  return "";
}

// Inputs whose numbers are out of every range.
TEST(HostileInputs, Numbers) {
  const std::string overflow = digits('9', 400);    // beyond every 64-bit float
  const std::string e300 = "1" + digits('0', 306);  // 1e300 mm in the 4.6 format
  const std::vector<Row> rows = {
      {"a flash at 1e300 alone: nothing to paint in the empty drawing's frame",
       [&] { return kHeader + "%ADD10C,1*%\nD10*\nX" + e300 + "Y1000000D03*\nM02*\n"; },
       {"-dpi=254"},
       Outcome::Model,
       "",
       empty},
      // Past the drawing-size bound, raised here to reach the renderer's own guards.
      {"a flash at 1e300 beside a pad needs a frame of too many pixels",
       [&] { return onePadThen("X" + e300 + "Y1000000D03*\n"); },
       {"-dpi=254", "-max-size=1e308"},
       Outcome::Fatal,
       R"(Error rendering gerber: cannot render a frame of \S+ x \d+ pixels: too many pixels)"},
      {"400 digits overflow to infinity",
       [&] { return onePadThen("X" + overflow + "Y1000000D03*\n"); },
       {"-dpi=254"},
       Outcome::Fatal,
       R"(Error parsing gerber: board.gtp: the drawing is inf x 0.0 mm, more than 2000 mm on a side: are the file's units right .*\? -max-size raises the bound)"},
      {"400 digits overflow to minus infinity in a stroke",
       [&] { return onePadThen("X-" + overflow + "Y1000000D01*\n"); },
       {"-dpi=254"},
       Outcome::Fatal,
       R"(Error parsing gerber: board.gtp: the drawing is inf x 0.0 mm, more than 2000 mm on a side: are the file's units right .*\? -max-size raises the bound)"},
      {"incremental infinities make a NaN position, which paints nothing",
       [&] { return onePadThen("G91*\nX" + overflow + "D02*\nX-" + overflow + "D03*\n"); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       onePad},
      {"NaN and infinite aperture parameters leave the apertures undefined",
       [&] {
         return kHeader +
                "%ADD10C,NaN*%\n%ADD11R,infX1*%\n%ADD12O,1X-Infinity*%\n%ADD13P,nanX3*%\n"
                "D10*\nX1000000Y1000000D03*\nD11*\nX2000000Y1000000D03*\n"
                "D12*\nX3000000Y1000000D01*\nD13*\nX3000000Y3000000D03*\nM02*\n";
       },
       {"-dpi=254"},
       Outcome::Model,
       "",
       [&] {
         return kHeader +
                "D10*\nX1000000Y1000000D03*\nD11*\nX2000000Y1000000D03*\n"
                "D12*\nX3000000Y1000000D01*\nD13*\nX3000000Y3000000D03*\nM02*\n";
       }},
      {"macro expressions dividing by zero",
       [&] { return macroPad("1,1,$1/0,0,0*\n1,1,0/0,0,0*\n1,1,1,-1/0,0*\n"); },
       {"-dpi=254"}},
      {"aperture and D code numbers of 30 digits",
       [&] {
         return kHeader + "%ADD" + digits('9', 30) + "C,1*%\nD" + digits('9', 30) +
                "*\nX1000000Y1000000D03*\nM02*\n";
       },
       {"-dpi=254"}},
      // The frame holds everything painted, so an aperture sets its size.
      {"an aperture of 1e6 mm needs a frame larger than any memory",
       [&] { return kHeader + "%ADD10C,1000000*%\nD10*\nX1000000Y1000000D03*\nM02*\n"; },
       {"-dpi=254", "-max-size=1e308"},
       Outcome::Fatal,
       R"(Error rendering gerber: cannot render a frame of 10000040 x 10000040 pixels: .*)"},
      {"a rectangle of 1e200 mm stroked, and a circle of 1e308 mm",
       [&] {
         return kHeader +
                "%ADD10R,1e200X1e200*%\n%ADD11C,1e308*%\nD10*\nX1000000Y1000000D02*\n"
                "X2000000Y1000000D01*\nD11*\nX1000000Y1000000D03*\nM02*\n";
       },
       {"-dpi=254"},
       Outcome::Fatal,
       R"(Error parsing gerber: board.gtp: the drawing is \S+ x \S+ mm, more than 2000 mm .*)"},
      {"a stencil height beyond a 32-bit float",
       onePad,
       {"-dpi=254", "-height=1e39"},
       Outcome::Fatal,
       R"(Error generating mesh: a stencil height of 1e\+39 mm does not fit the model file's 32-bit floats)"},
      {"a wall height beyond a 32-bit float",
       onePad,
       {"-dpi=254", "-wall-height=1e300"},
       Outcome::Fatal,
       R"(Error generating mesh: a wall height of 1e\+300 mm does not fit the model file's 32-bit floats)",
       nullptr,
       -1,
       [&] { return ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")); }},
      {"an aperture of 1 m inside an outline leaves only the wall",
       [&] { return kHeader + "%ADD10C,1000*%\nD10*\nX10000000Y10000000D03*\nM02*\n"; },
       {"-dpi=254"},
       Outcome::Model,
       "",
       nullptr,
       -1,
       [&] { return ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")); }},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

// Frame requests from nothing to more than any machine holds.
TEST(HostileInputs, Frames) {
  std::vector<Row> rows = {
      {"a frame under one pixel is empty: a model of no triangles",
       onePad,
       {"-dpi=0.01"},
       Outcome::Model,
       "",
       nullptr,
       0},
  };
  // A drawing 1e15 mm tall at 0.01 DPI: a frame of no columns and 3.9e11
  // rows. Nothing is painted, so every step that walks rows must see that
  // there is nothing to walk, whatever the options.
  const auto tall = [] {
    return kHeader + "%ADD10C,1*%\nD10*\nX0Y0D03*\nX0Y1000000000000000000000D03*\nM02*\n";
  };
  for (const char* option :
       {"-mesh=boxes", "-mesh=solid", "-side=bottom", "-keep-png", "-opening-offset=0.1",
        "-opening-offset=-0.1", "-wall-clearance=0.2"}) {
    rows.push_back({std::string("a frame of no columns and 3.9e11 rows with an outline, ") + option,
                    tall,
                    {"-dpi=0.01", option},
                    Outcome::Model,
                    "",
                    nullptr,
                    0,
                    tall});
  }
  rows.insert(
      rows.end(),
      {
          {"-dpi=0 is refused",
           onePad,
           {"-dpi=0"},
           Outcome::OptionError,
           R"(invalid value "0" for flag -dpi: must be a positive number)"},
          {"a negative -dpi is refused",
           onePad,
           {"-dpi=-100"},
           Outcome::OptionError,
           R"(invalid value "-100" for flag -dpi: must be a positive number)"},
          {"-dpi=nan is refused",
           onePad,
           {"-dpi=nan"},
           Outcome::OptionError,
           R"(invalid value "nan" for flag -dpi: must be a positive number)"},
          {"-dpi=inf is refused",
           onePad,
           {"-dpi=inf"},
           Outcome::OptionError,
           R"(invalid value "inf" for flag -dpi: must be a positive number)"},
          {"-dpi=1e300",
           onePad,
           {"-dpi=1e300"},
           Outcome::Fatal,
           R"(Error rendering gerber: cannot render a frame of \S+ x \S+ pixels: too many pixels)"},
          {"-dpi=1e6 asks for a terabyte frame",
           onePad,
           {"-dpi=1e6"},
           Outcome::Fatal,
           R"(Error rendering gerber: cannot render a frame of \d+ x \d+ pixels: more than the \d+ MiB of memory available)"},
          {"a stroke across 1e9 pixels needs a frame beyond memory",
           [] { return onePadThen("X25400000000000Y1000000D01*\n"); },
           {"-dpi=1000"},
           Outcome::Fatal,
           R"(Error rendering gerber: cannot render a frame of 1000\d{6} x \d+ pixels: more than the \d+ MiB of memory available)"},
          // The frame of the pad, (-7, -7)-(9, 9) mm, at 52,000 DPI: 32,755 pixels
          // square, 1.07 billion (134 MB), made, painted and meshed.
          // One box per row, two in the 2048 rows the pad's disc (2047.2 pixels
          // across) covers.
          {"a frame of a gigabyte is made",
           onePad,
           {"-dpi=52000"},
           Outcome::Model,
           "",
           nullptr,
           12 * (32755 + 2048)},
      });
#if !defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers nothing limits the address space, and a renderer
  // that makes the frames could take the machine's memory.
  {
    // An outline in inches over the paste layer's millimetre numbers: the
    // drawing area grows to about 30.8 x 20.8 inches. At this DPI a frame
    // has 2.5 times as many pixels as the run may use bytes of memory (the
    // address-space limit or physical memory): the paste raster alone fits
    // (a bit per pixel), but not the outline raster and the masks (two bits
    // per pixel) beside it. Refused before they are made.
    const double memory = static_cast<double>(std::min<int64_t>(
        raster::PhysicalMemoryBytes(), static_cast<int64_t>(limits().AddressSpaceBytes)));
    const double dpi = std::sqrt(2.5 * memory / (30.8 * 20.8));
    rows.push_back(
        {"an inch outline whose raster and masks exceed memory",
         [] { return ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp")); },
         {"-dpi=" + std::to_string(dpi)},
         Outcome::Fatal,
         // A renderer that converts the outline to the paste layer's
         // unit makes frames of one size; then the raster cannot be
         // made under the address-space limit.
         R"(Error rendering outline gerber: (a frame of \d+ x \d+ pixels needs \d+ MiB for the paste raster, the outline raster and the masks, more than the \d+ MiB of memory available|cannot render a frame of \d+ x \d+ pixels: not enough memory))",
         nullptr,
         -1,
         [] {
           std::string outline = ReadFile(SourcePath("tests/fixtures/e2e/outline.gko"));
           const size_t unit = outline.find("%MOMM*%");
           return outline.replace(unit, 7, "%MOIN*%");
         }});
  }
#endif
  // These frames reach the renderer's own bounds, beyond the drawing-size bound.
  for (Row& row : rows) {
    row.Options.push_back("-max-size=1e308");
  }
  for (const Row& row : rows) {
    checkRow(row);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// About 2.1e9 pixels of one-pixel stripes: 5e9 triangles would not fit the
// file's count. Refused after counting, before the boxes are held. (Minutes
// under the sanitizers, which add nothing to this case; a test of its own, so
// that it runs beside the other frames.)
TEST(HostileInputs, StripesBeyondTheModelsCount) {
  checkRow(
      {"one-pixel stripes over a 2 GB frame make more boxes than a model can count",
       pixelStripes,
       {"-dpi=25400", "-max-size=1e308"},
       Outcome::Fatal,
       R"(Error generating mesh: the model would have \d+ triangles, more than a binary STL file can count \(at most 4294967295\))"});
}
#endif

// Files that are not Gerber, or Gerber with bytes no tool writes.
TEST(HostileInputs, NotGerber) {
  const std::vector<Row> rows = {
      {"an empty file: the default frame, one box per row",
       empty,
       {"-dpi=254"},
       Outcome::Model,
       "",
       nullptr,
       12 * 260},
      {"an Excellon drill file",
       [] { return std::string("M48\nMETRIC\nT1C0.8\n%\nT1\nX10.0Y10.0\nX20.0Y15.0\nM30\n"); },
       {"-dpi=254"},
       Outcome::Fatal,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like an Excellon drill file"},
      {"a PNG picture",
       [] { return ReadFile(SourcePath("docs/example-paste.png")); },
       {"-dpi=254"},
       Outcome::Fatal,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like a PNG picture"},
      {"NUL bytes between the words and lines",
       [] {
         const char blocks[] = "%ADD10C,1*%\nD10*\nX1000000\0\0Y1000000D03*\n";
         return kHeader + std::string(blocks, sizeof blocks - 1) + std::string(1000, '\0') +
                "\nM02*\n";
       },
       {"-dpi=254"}},
      {"a megabyte of NUL bytes",
       [] { return std::string(1 << 20, '\0'); },
       {"-dpi=254"},
       Outcome::Fatal,
       "Error parsing gerber: board.gtp: not a Gerber file: it looks like a binary file"},
      {"a 20 MB line of a million flashes of one pad",
       [] {
         return kHeader + "%ADD10C,1*%\nD10*\n" + repeat("X1000000Y1000000D03*", 1'000'000) +
                "\nM02*\n";
       },
       {"-dpi=254"},
       Outcome::Model,
       "",
       onePad},
      {"a number of 20 million digits",
       [] { return onePadThen("X" + digits('1', 20'000'000) + "Y1000000D02*\n"); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       onePad},
      {"a 20 MB line without a block end",
       [] { return onePadThen(digits('G', 20'000'000) + "\n"); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       onePad},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

// Statements whose size or depth is far beyond any real file.
TEST(HostileInputs, HugeStatements) {
  const std::vector<Row> rows = {
      {"a macro of 100,000 equal primitives paints as one",
       [] { return macroPad(repeat("1,1,$1,0.5,0*\n", 100'000)); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       [] { return macroPad("1,1,$1,0.5,0*\n"); }},
      {"an expression nested 100,000 deep",
       [] {
         return macroPad("1,1," + std::string(100'000, '(') + "$1" + std::string(100'000, ')') +
                         ",0,0*\n");
       },
       {"-dpi=254"}},
      {"a region of a million vertices on a rectangle",
       [] { return rectangleRegion(250'000); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       [] { return rectangleRegion(1); }},
      // The work of a flash must not be its macro's primitives, or flashes ×
      // primitives grows with the square of the input: 690 kB, 1e9 circles.
      {"100,000 flashes of a macro of 10,000 primitives",
       [] {
         return kHeader + "%AMFAR*\n" + repeat("1,1,0.5,1000,1000*\n", 10'000) +
                "%\n%ADD10FAR*%\nD10*\nX0Y0D03*\n" + repeat("D03*\n", 100'000) + "M02*\n";
       },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error rendering gerber: .*"},
      {"a region of 250,000 teeth narrower than a pixel",
       [] { return combRegion(250'000); },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error rendering gerber: .*"},
      {"a step and repeat of 1e9 x 1e9 copies in one place",
       [] { return onePadThen("%SRX1000000000Y1000000000I0J0*%\nX1000000Y1000000D03*\n%SR*%\n"); },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error rendering gerber: .*",
       onePad},
      {"a step and repeat of 1e9 copies 0.1 mm apart",
       [] { return onePadThen("%SRX1000000000Y1I0.1J0*%\nX1000000Y1000000D03*\n%SR*%\n"); },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error (rendering|parsing) gerber: .*"},
      {"an outline primitive of 100,000 vertices",
       [] {
         std::string body = "4,1,100000,0,0";
         for (int i = 1; i <= 100'000; ++i) {
           body += i % 2 == 1 ? ",1,0" : ",0,0.00001";
         }
         return macroPad(body + ",0,0,0*\n");
       },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error rendering gerber: .*"},
      {"arcs of radius 1e300 and of a NaN centre",
       [] {
         return onePadThen("G75*\nG03X2000000Y1000000I1" + std::string(306, '0') +
                           "J0D01*\nG02X1000000Y1000000I" + std::string(400, '9') + "J-" +
                           std::string(400, '9') + "D01*\nG74*G02X1000000Y2000000I0J" +
                           std::string(310, '9') + "D01*\n");
       },
       {"-dpi=254"},
       Outcome::ModelOrFatal,
       "Error (rendering|parsing) gerber: .*"},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

// Rows that take longer than the table allows today, or too long for every
// run: the masks' work grows with the frame's pixels times the wall's width
// in pixels; ten million vertices are a 210 MB file (3.4 s, 1.1 GB). Run with
// --gtest_also_run_disabled_tests.
TEST(HostileInputs, DISABLED_WorkBeyondTheInputsSize) {
  const std::vector<Row> rows = {
      // The masks grow the board by the wall's thickness in rounds of at
      // most 126 pixels, each a pass over the frame: a 2-metre wall at
      // 254 DPI is 159 rounds over 1.6e9 pixels (104 s, 4.8 GB).
      {"a wall of 2000 mm around the board",
       [] { return ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp")); },
       {"-dpi=254", "-wall-thickness=2000"},
       Outcome::Model,
       "",
       nullptr,
       -1,
       [] { return ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")); }},
      {"a region of ten million vertices on a rectangle",
       [] { return rectangleRegion(2'500'000); },
       {"-dpi=254"},
       Outcome::Model,
       "",
       [] { return rectangleRegion(1); }},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

// The worst case behind the time bound: painting costs the area each object
// covers in the frame, overlaps counted. 150 flashes of a 9.2 mm square that
// each cover 3.3 million pixels of the 9.9-million-pixel frame, (-7, -7)-(9,
// 9) mm: 4.9e8 pixels of work, within the budget of 64 per frame pixel.
TEST(HostileInputs, RepaintedFrameCostsItsArea) {
  checkRow({"150 flashes of a pad of a third of the frame",
            [] {
              return kHeader + "%ADD10R,9.2X9.2*%\nD10*\nX1000000Y1000000D03*\n" +
                     repeat("D03*\n", 149) + "M02*\n";
            },
            {"-dpi=5000"},
            Outcome::Model,
            "",
            nullptr,
            // One box per row, two in the 1811 rows of the pad.
            12 * (3149 + 1811)});
}

// A region of `circles` full circles of 5 mm radius, each an arc from the
// contour's start back to it: every arc grows the one contour.
std::string circleRegion(int circles) {
  return kHeader + "G75*\nG36*\nX25000000Y20000000D02*\nG03*\n" +
         repeat("X25000000Y20000000I-5000000J0D01*\n", static_cast<size_t>(circles)) +
         "G37*\nM02*\n";
}

// 1,001 strokes 100 mm long with a 5 x 3 mm obround: each is the aperture
// flashed every half pixel, some 8,000 flashes of 23,000 pixels at 1000 DPI.
std::string obroundStrokes() {
  std::string s = kHeader + "%ADD10O,5X3*%\nD10*\n";
  for (int i = 0; i < 1001; ++i) {
    const std::string y = std::to_string(10000000 + (i % 50) * 1000000);
    s.append("X0Y").append(y).append("D02*\nX100000000Y").append(y).append("D01*\n");
  }
  return s + "M02*\n";
}

// A 100 mm disc cut by 1,968 exposure-off lines one pixel wide (at 2000 DPI)
// every other pixel, then covered by a clear disc: the flash alone has about
// 15 million spans.
std::string stripedMacro(bool withMacro) {
  std::string s = kHeader;
  if (withMacro) {
    s += "%AMSTRIPES*\n1,1,100,0,0*\n";
    for (int i = 0; i < 1968; ++i) {
      s += "21,0,0.0127,100," + std::to_string(-50 + i * 0.0254) + ",0,0*\n";
    }
    s += "%\n%ADD10STRIPES*%\nD10*\nX50000000Y50000000D03*\n";
  }
  return s + "%ADD11C,110*%\n%LPC*%\nD11*\nX50000000Y50000000D03*\nM02*\n";
}

// A real board outline with one line added: a million copies of its strokes,
// 0.01 mm apart.
std::string outlineUnderStepAndRepeat() {
  std::string s = ReadFile(
      SourcePath("tests/fixtures/kicad6-coldfire/kit-dev-coldfire-xilinx_5213-Edge_Cuts.gm1"));
  // Without its file function, which would stop the run before painting (an
  // outline given as the paste layer).
  const std::string function = "%TF.FileFunction,Profile,NP*%\n";
  if (const size_t at = s.find(function); at != std::string::npos) {
    s.erase(at, function.size());
  }
  const size_t unit = s.find("%MOMM*%\n");
  return s.insert(unit == std::string::npos ? 0 : unit + 8, "%SRX1000Y1000I0.01J0.01*%\n");
}

// Small inputs whose painting once took minutes: each finishes (well within
// the timeout) or is stopped by the painting budget, at 1000 DPI.
TEST(HostileInputs, SlowPaintingFinishesOrIsRefused) {
  const std::string budget =
      R"(Error rendering gerber: painting needs more work than the budget of \S+ pixels \(64 per frame pixel and 256 per command, copies counted\))";
  auto fixture = [](const std::string& name) {
    return [name] { return ReadFile(SourcePath("tests/fixtures/fuzz-regressions/" + name)); };
  };
  const std::vector<Row> rows = {
      {"a region of 3,000 full circles",
       [] { return circleRegion(3000); },
       {"-dpi=1000"},
       Outcome::Model,
       "",
       [] { return circleRegion(1); }},
      // At about 98 % of the budget: either answer, the model when it is made.
      {"a region of 10,000 full circles",
       [] { return circleRegion(10000); },
       {"-dpi=1000"},
       Outcome::ModelOrFatal,
       budget,
       [] { return circleRegion(1); }},
      {"1,001 long strokes with an obround aperture",
       obroundStrokes,
       {"-dpi=1000"},
       Outcome::Fatal,
       budget},
      {"a million copies of a 20 mm disc in 86 bytes",
       fixture("step-and-repeat-of-a-disc.gbr"),
       {"-dpi=1000"},
       Outcome::Fatal,
       budget},
      {"a million copies of a board outline",
       outlineUnderStepAndRepeat,
       {"-dpi=1000"},
       Outcome::Fatal,
       budget},
      {"400 copies of a macro of 1,000 overlapping circles",
       fixture("step-and-repeat-of-a-macro.gbr"),
       {"-dpi=1000"},
       Outcome::Fatal,
       budget},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

// Allocation failures end in a fatal line, never in a dropped object or an
// abort. Under the sanitizers nothing limits the address space: then the
// model must be the full one.
TEST(HostileInputs, LowMemoryIsFatalNotLoss) {
  const std::vector<Row> rows = {
      // The frame (8188 pixels square) and the scratch mask of the pad
      // beside it, under 140 MB with the threads' stacks: a dropped pad left
      // a blank sheet of one box per row.
      {"a 100 mm macro pad at 2000 DPI under 140 MB",
       [] { return macroPad("1,1,100,0,0*\n1,0,10,0,0*\n"); },
       {"-dpi=2000"},
       Outcome::ModelOrFatal,
       R"(Error rendering gerber: cannot render a frame of 8188 x 8188 pixels: not enough memory to paint it)",
       nullptr,
       // One box per row, two in the pad's 7874 rows, three in the hole's 787.
       12 * (8188 + 7874 + 787),
       nullptr,
       140'000'000},
      // Painted from its mask the flash needs the frame and the mask; a list
      // of its spans took 370 MB more.
      {"a macro of many exposure-off parts under 300 MB",
       [] { return stripedMacro(true); },
       {"-dpi=2000"},
       Outcome::Model,
       "",
       [] { return stripedMacro(false); },
       -1,
       nullptr,
       300'000'000},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The frame check honours the address-space limit, not only the machine's
  // memory: refused before anything is allocated.
  checkRow(
      {"a 243 MB frame under a 200 MiB address-space limit",
       onePad,
       {"-dpi=70000"},
       Outcome::Fatal,
       R"(Error rendering gerber: cannot render a frame of \d+ x \d+ pixels: more than the 1\d\d MiB of memory available)",
       nullptr,
       -1,
       nullptr,
       200ULL << 20});
#endif
}

// A drawing larger than the bound is refused as soon as it is read, with its
// size and a units hint, before any frame is made; -max-size raises it.
TEST(HostileInputs, DrawingBeyondTheSizeBound) {
  // An outline 5 m by 3 m: at 1000 DPI its frames would take 11 GB.
  const auto kilometres = [] {
    return kHeader +
           "%ADD10C,0.1*%\nD10*\nX0Y0D02*\nX5000000000Y0D01*\nX5000000000Y3000000000D01*\n"
           "X0Y0D01*\nM02*\n";
  };
  const std::string hint =
      R"(, more than 2000 mm on a side: are the file's units right \(numbers in inches read as )"
      R"(millimetres are 25\.4 times too large, a wrong coordinate format 10 or 100 times\)\? )"
      R"(-max-size raises the bound)";
  const std::vector<Row> rows = {
      {"an outline 5 m wide",
       onePad,
       {},
       Outcome::Fatal,
       "Error parsing outline gerber: board.gko: the drawing is 5000.0 x 3000.0 mm" + hint,
       nullptr,
       -1,
       kilometres},
      {"a paste layer 2.5 m wide",
       [] { return onePadThen("X2500000000Y1000000D03*\n"); },
       {"-dpi=10"},
       Outcome::Fatal,
       R"(Error parsing gerber: board.gtp: the drawing is 2499\.\d x \d+\.\d mm)" + hint},
      {"a paste layer 2.5 m wide under a raised bound",
       [] { return onePadThen("X2500000000Y1000000D03*\n"); },
       {"-dpi=50", "-max-size=3000"}},
      {"a bound that is not a positive number",
       onePad,
       {"-max-size=0"},
       Outcome::OptionError,
       R"(invalid value "0" for flag -max-size: .*)"},
  };
  for (const Row& row : rows) {
    checkRow(row);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Under address-space limits from below its need to far above it, a board's
// run fails only below some limit and succeeds at every one above it (both
// layouts), and succeeds within about twice its peak plus the threads'
// stacks: a run is refused for memory it would really use, and not for
// address space it only reserves.
TEST(HostileInputs, SuccessIsMonotonicInTheMemoryLimit) {
  // A 40 x 40 grid of pads over 80 mm with an outline at 1000 DPI: frames of
  // about 3400 pixels a side, a solid model of tens of MB.
  std::string paste = kHeader + "%ADD10R,0.8X1.2*%\nD10*\n";
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      paste += "X" + std::to_string(2000000 + x * 2000000) + "Y" +
               std::to_string(2000000 + y * 2000000) + "D03*\n";
    }
  }
  paste += "M02*\n";
  const std::string outline = kHeader +
                              "%ADD11C,0.1*%\nD11*\nX0Y0D02*\nX84000000Y0D01*\n"
                              "X84000000Y84000000D01*\nX0Y84000000D01*\nX0Y0D01*\nM02*\n";
  const TempDir temp;
  WriteFile(temp.Path() + "/board.gtp", paste);
  WriteFile(temp.Path() + "/board.gko", outline);
  const std::vector<unsigned long long> mib = {40, 80, 120, 160, 200, 250, 300, 400, 600, 1000};
  for (const char* mesh : {"-mesh=boxes", "-mesh=solid"}) {
    SCOPED_TRACE(mesh);
    std::optional<unsigned long long> firstSuccess;
    for (const unsigned long long limit : mib) {
      SCOPED_TRACE(std::to_string(limit) + " MiB");
      const ProcessResult r = runTool(temp.Path(), {mesh}, true, limit << 20);
      ASSERT_EQ(r.Signal, 0) << r.Combined;
      if (r.ExitStatus == 0) {
        firstSuccess = firstSuccess.value_or(limit);
      } else {
        EXPECT_FALSE(firstSuccess) << "failed above a limit that succeeded\n" << r.Combined;
        EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
        EXPECT_TRUE(std::regex_search(r.Stderr, std::regex(kTimestamp + "Error.*\n$"))) << r.Stderr;
      }
    }
    // The board peaks near 25 MB (solid); the stacks of up to 15 helper
    // threads reserve 8 MiB each.
    ASSERT_TRUE(firstSuccess) << "no limit succeeded";
    EXPECT_LE(*firstSuccess, 250U);
  }
}
#endif

// Control bytes from a file's content or name never reach the terminal raw:
// a warning escapes them as the option messages do, a name holding them is
// shown quoted, and the model derived from such a name drops them.
TEST(HostileInputs, ControlBytesInContentAndNames) {
  const TempDir temp;
  const std::string name = "pads\r\n\x1b[2J.gtp";
  WriteFile(
      temp.Path() + "/" + name,
      kHeader + "%IPNEG\x1b]0;title\x07\x9b*%\n%ADD10C,1*%\nD10*\nX1000000Y1000000D03*\nM02*\n");
  const ProcessResult r = RunProcess({ToolPath(), "-dpi=254", name}, temp.Path(), limits());
  ASSERT_EQ(r.ExitStatus, 0) << r.Combined;
  const std::string shown = R"("pads\r\n\x1b[2J.gtp")";
  EXPECT_NE(r.Stdout.find("Parsing " + shown + "...\n"), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stdout.find("Saving to pads[2J.stl ("), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stderr.find("image polarity not understood: IPNEG\\x1b]0;title\\a\\x9b"),
            std::string::npos)
      << r.Stderr;
  for (const std::string& text : {r.Stdout, r.Stderr}) {
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7F)) << "a raw control byte " << int{b};
    }
  }
  EXPECT_EQ(testing_support::DirectoryEntries(temp.Path()),
            (std::set<std::string>{name, "pads[2J.stl"}));
}

// Inputs beyond the reader's size bound: a sparse file of 64 GB is refused by
// its size before it is read; an endless stream is no regular file, and is
// refused before it is read.
TEST(HostileInputs, InputsBeyondTheSizeBound) {
  const TempDir temp;
  const std::string sparse = temp.Path() + "/sparse.gtp";
  WriteFile(sparse, "");
  ASSERT_EQ(::truncate(sparse.c_str(), 64LL << 30), 0);
  const struct {
    std::string Path, Message;
  } cases[] = {
      {sparse, sparse + ": the file has 68719476736 bytes, more than the limit of 1073741824"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const ProcessResult r = RunProcess({ToolPath(), c.Path}, temp.Path(), limits());
    ASSERT_EQ(r.Signal, 0) << r.Combined;
    EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
    EXPECT_TRUE(std::regex_search(
        r.Stderr,
        std::regex(std::string("^") + kTimestamp + "Error parsing gerber: " +
                   std::regex_replace(c.Message, std::regex("[.^$|()\\[\\]{}*+?]"), "\\$&") +
                   "\n$")))
        << r.Stderr;
  }
}

// Sets made to harm: crafted archives, links and FIFOs in a folder, outputs
// that would land on a member. Each ends, under the table's limits, in a model
// or in one fatal line with nothing on disk changed, never waiting on a FIFO.
namespace sets {

using testing_support::HeaderField;
using testing_support::ZipBytes;
using testing_support::ZipItem;

const std::string kPaste = ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp"));
const std::string kOutline = ReadFile(SourcePath("tests/fixtures/e2e/outline.gko"));
const std::string kDrill = "M48\nMETRIC\nT1C0.800\n%\nT1\nX10.0Y8.0\nM30\n";

void makeDir(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
}
void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}
void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A folder "set" holding a paste layer (and `more`), and a file outside it
// that links in the set may point at.
void folderSet(const std::string& dir, const std::vector<ZipItem>& more = {}) {
  makeDir(dir + "/set");
  WriteFile(dir + "/set/b-F_Paste.gtp", kPaste);
  for (const ZipItem& f : more) {
    WriteFile(dir + "/set/" + f.Name, f.Content);
  }
  makeDir(dir + "/outside");
  WriteFile(dir + "/outside/victim.bin", std::string("\x00\x01precious", 10));
}

// Everything under `root` (links by what they hold, not followed), to tell
// that a refused run changed nothing.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    const auto status = it->symlink_status(ec);
    if (std::filesystem::is_symlink(status)) {
      files[p.string()] = "-> " + std::filesystem::read_symlink(p, ec).string();
    } else if (std::filesystem::is_regular_file(status)) {
      files[p.string()] = ReadFile(p.string());
    } else {
      files[p.string()] = std::filesystem::is_directory(status) ? "(folder)" : "(special)";
    }
  }
  return files;
}

// A job file padded with blanks to just under the job file bound.
std::string hugeJob() {
  std::string json = R"({"Header": {}, "FilesAttributes": []})";
  json.resize((size_t{16} << 20) - 1024, ' ');
  return json + "\n";
}

struct SetRow {
  std::string Name;
  std::function<void(const std::string& dir)> Make;
  std::vector<std::string> Args;  // run in the directory Make filled
  // Exit 1: the fatal line (a regular expression, after the timestamp), and
  // nothing on disk changed. Exit 0: a line standard output holds.
  int Exit = 1;
  std::string Pattern;
  std::function<void(const std::string& dir)> Check{};  // exit 0: what must hold then
};

void checkSetRow(const SetRow& row) {
  SCOPED_TRACE(row.Name);
  const TempDir temp;
  const std::string& dir = temp.Path();
  row.Make(dir);
  const std::map<std::string, std::string> before = snapshot(dir);
  std::vector<std::string> argv{ToolPath(), "-dpi=200"};
  argv.insert(argv.end(), row.Args.begin(), row.Args.end());
  const ProcessResult r = RunProcess(argv, dir, limits());
  ASSERT_EQ(r.Signal, 0) << "killed by a signal (" << r.Signal << ")\n" << r.Combined;
  ASSERT_EQ(r.ExitStatus, row.Exit) << r.Combined;
  if (row.Exit != 0) {
    EXPECT_EQ(r.Stdout.find("Success"), std::string::npos) << r.Stdout;
    EXPECT_TRUE(std::regex_search(r.Stderr,
                                  std::regex(std::string("^") + kTimestamp + row.Pattern + "\n$")))
        << r.Stderr;
    EXPECT_TRUE(snapshot(dir) == before) << "a refused run changed the files";
    return;
  }
  EXPECT_TRUE(r.Stdout.ends_with(kSuccess)) << r.Stdout;
  EXPECT_TRUE(std::regex_search(r.Stdout, std::regex("(^|\n)" + row.Pattern + "\n"))) << r.Stdout;
  if (row.Check) {
    row.Check(dir);
  }
}

void zipAt(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
}

TEST(HostileSets, CraftedArchives) {
  const std::string paste40k = kPaste + std::string(40 << 10, '\n');
  const std::vector<SetRow> rows = {
      // Every entry once inflated whole: 4096 × 16 MiB.
      {"4096 central entries sharing one job file of 16 MiB",
       [](const std::string& dir) {
         zipAt(dir + "/crafted.zip",
               testing_support::WithSharedEntries(ZipBytes({{"0000.gbrjob", hugeJob()}}), 4096));
       },
       {"crafted.zip"},
       1,
       R"(Error: no top paste layer in crafted\.zip; found no Gerber files and 4096 other files)"},
      {"a link entry named as the paste layer, whose target text would paint nothing",
       [](const std::string& dir) {
         zipAt(dir + "/set.zip",
               ZipBytes({{"b-F_Paste.gtp", "../../outside.gtp", 0, S_IFLNK | 0777}}));
       },
       {"set.zip"},
       1,
       R"(Error: no top paste layer in set\.zip; found set\.zip:b-F_Paste\.gtp \(a symbolic link\))"},
      {"a FIFO and a folder by their attributes are passed over",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", ZipBytes({{"b-F_Paste.gtp", kPaste},
                                           {"b-Edge_Cuts.gm1", kOutline, 0, S_IFIFO | 0644},
                                           {"b-B_Paste.gbp", kPaste, 0, S_IFDIR | 0755}}));
       },
       {"set.zip"},
       0,
       R"(Using paste layer set\.zip:b-F_Paste\.gtp \(file name\) and no outline)"},
      {"an encrypted paste layer",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", ZipBytes({{"b.gtp", kPaste, 0, 0, true}}));
       },
       {"set.zip"},
       1,
       R"(Error reading set: set\.zip:b\.gtp: encrypted entry)"},
      {"an encrypted note beside the layers is no matter",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip",
               ZipBytes({{"b.gtp", kPaste}, {"readme.txt", "secret", 0, 0, true}}));
       },
       {"set.zip"},
       0,
       R"(Using paste layer set\.zip:b\.gtp \(file name\) and no outline)"},
      {"an encrypted archive lists what it holds",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", ZipBytes({{"b.gbr", kPaste, 0, 0, true}}));
       },
       {"set.zip"},
       1,
       R"(Error: no top paste layer in set\.zip; found set\.zip:b\.gbr \(encrypted entry\))"},
      {"a bad CRC, found in the head",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", testing_support::WithHeaderField(ZipBytes({{"b.gtp", kPaste}}),
                                                                  "b.gtp", HeaderField::Crc, 1));
       },
       {"set.zip"},
       1,
       R"(Error reading set: set\.zip:b\.gtp: bad CRC)"},
      {"a bad CRC past the head, found when the layer is read",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", testing_support::WithHeaderField(ZipBytes({{"b.gtp", paste40k}}),
                                                                  "b.gtp", HeaderField::Crc, 1));
       },
       {"set.zip"},
       1,
       R"(Error reading set: set\.zip:b\.gtp: bad CRC)"},
      {"corrupt compressed data",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip",
               testing_support::WithCorruptData(ZipBytes({{"b.gtp", kPaste}}), "b.gtp"));
       },
       {"set.zip"},
       1,
       R"(Error reading set: set\.zip:b\.gtp: corrupt data)"},
      {"a compression method the library lacks (implode)",
       [&](const std::string& dir) {
         zipAt(dir + "/set.zip", testing_support::WithHeaderField(ZipBytes({{"b.gtp", kPaste}}),
                                                                  "b.gtp", HeaderField::Method, 6));
       },
       {"set.zip"},
       1,
       R"(Error reading set: set\.zip:b\.gtp: unsupported compression method)"},
  };
  for (const SetRow& row : rows) {
    checkSetRow(row);
  }
}

TEST(HostileSets, OutputsNeverLandOnTheSetOrFollowItsLinks) {
  const std::vector<SetRow> rows = {
      {"a link in the model's place out of the set",
       [](const std::string& dir) {
         folderSet(dir);
         makeLink("../outside/victim.bin", dir + "/set/b-F_Paste.stl");
       },
       {"set"},
       1,
       R"(Error: output set/b-F_Paste\.stl is a symbolic link; give -o set/b-F_Paste\.stl to write through it)"},
      {"a link in a picture's place",
       [](const std::string& dir) {
         folderSet(dir);
         makeLink("../outside/victim.bin", dir + "/set/b-F_Paste.png");
       },
       {"-keep-png", "set"},
       1,
       R"(Error: output set/b-F_Paste\.png is a symbolic link; give -o set/b-F_Paste\.stl to write through it)"},
      {"a FIFO in the model's place",
       [](const std::string& dir) {
         folderSet(dir);
         makeFifo(dir + "/set/b-F_Paste.stl");
       },
       {"set"},
       1,
       R"(Error: output set/b-F_Paste\.stl is not a regular file; give -o set/b-F_Paste\.stl to write to it)"},
      {"a link in the place of a zip's model",
       [](const std::string& dir) {
         folderSet(dir);
         zipAt(dir + "/set.zip", ZipBytes({{"b-F_Paste.gtp", kPaste}}));
         makeLink("outside/victim.bin", dir + "/set-top.stl");
       },
       {"set.zip"},
       1,
       R"(Error: output set-top\.stl is a symbolic link; give -o set-top\.stl to write through it)"},
      {"-o writes through the link, as for any input",
       [](const std::string& dir) {
         folderSet(dir);
         makeLink("../outside/victim.bin", dir + "/set/b-F_Paste.stl");
       },
       {"-o", "set/b-F_Paste.stl", "set"},
       0,
       R"(Saving to set/b-F_Paste\.stl \(\d+ triangles\)\.\.\.)",
       [](const std::string& dir) {
         EXPECT_EQ(ReadFile(dir + "/outside/victim.bin").substr(0, 27),
                   "Generated by ferrocastanide");
       }},
      {"-o over the set's drill file",
       [](const std::string& dir) {
         folderSet(dir, {{"b.drl", kDrill}});
       },
       {"-o", "set/b.drl", "set"},
       1,
       R"(Error: output set/b\.drl would overwrite input set/b\.drl)"},
      {"-keep-png over a picture in the set",
       [](const std::string& dir) {
         folderSet(dir, {{"b-F_Paste.png", std::string("\x89PNG\r\n\x1a\n", 8) + "picture"}});
       },
       {"-keep-png", "set"},
       1,
       R"(Error: output set/b-F_Paste\.png would overwrite input set/b-F_Paste\.png)"},
      {"-o a hard link of a member",
       [](const std::string& dir) {
         folderSet(dir, {{"notes.txt", "notes"}});
         ASSERT_EQ(::link((dir + "/set/notes.txt").c_str(), (dir + "/m.stl").c_str()), 0);
       },
       {"-o", "m.stl", "set"},
       1,
       R"(Error: output m\.stl would overwrite input set/notes\.txt)"},
      {"-o the job file given as the set",
       [](const std::string& dir) {
         folderSet(dir, {{"b.gbrjob", R"({"Header": {}, "FilesAttributes": []})"}});
       },
       {"-o", "./set/b.gbrjob", "set/b.gbrjob"},
       1,
       R"(Error: output \./set/b\.gbrjob would overwrite input set/b\.gbrjob)"},
  };
  for (const SetRow& row : rows) {
    checkSetRow(row);
  }
}

TEST(HostileSets, FifosAreNeverWaitedFor) {
  const std::vector<SetRow> rows = {
      {"a FIFO job file in a folder is passed over",
       [](const std::string& dir) {
         folderSet(dir);
         makeFifo(dir + "/set/b.gbrjob");
       },
       {"set"},
       0,
       R"(Using paste layer set/b-F_Paste\.gtp \(file name\) and no outline)"},
      {"a FIFO named as a paste layer in a folder is passed over",
       [](const std::string& dir) {
         folderSet(dir);
         makeFifo(dir + "/set/c-F_Paste.gtp");
       },
       {"set"},
       0,
       R"(Using paste layer set/b-F_Paste\.gtp \(file name\) and no outline)"},
      {"a FIFO job file named by hand",
       [](const std::string& dir) { makeFifo(dir + "/b.gbrjob"); },
       {"b.gbrjob"},
       1,
       R"(Error parsing gerber: read b\.gbrjob: not a regular file)"},
      {"a FIFO paste layer named by hand",
       [](const std::string& dir) { makeFifo(dir + "/p.gtp"); },
       {"p.gtp"},
       1,
       R"(Error parsing gerber: read p\.gtp: not a regular file)"},
      {"a FIFO outline named by hand",
       [](const std::string& dir) {
         WriteFile(dir + "/p.gtp", kPaste);
         makeFifo(dir + "/o.gko");
       },
       {"p.gtp", "o.gko"},
       1,
       R"(Error parsing outline gerber: read o\.gko: not a regular file)"},
  };
  for (const SetRow& row : rows) {
    checkSetRow(row);
  }
}

// A paste layer swapped for a FIFO and back while runs walk the folder: each
// run ends, with the model or a fatal line.
TEST(HostileSets, PasteLayerSwappedForAFifoWhileRead) {
  const TempDir temp;
  const std::string& dir = temp.Path();
  folderSet(dir);
  const std::string target = dir + "/set/b-F_Paste.gtp";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int i = 0; !done; ++i) {
      const std::string fifo = dir + "/fifo" + std::to_string(i);
      const std::string file = dir + "/file" + std::to_string(i);
      if (::mkfifo(fifo.c_str(), 0600) == 0) {
        ::rename(fifo.c_str(), target.c_str());
      }
      WriteFile(file, kPaste);
      ::rename(file.c_str(), target.c_str());
    }
  });
  for (int run = 0; run < 20; ++run) {
    const ProcessResult r = RunProcess({ToolPath(), "-dpi=100", "set"}, dir, limits());
    EXPECT_EQ(r.Signal, 0) << "run " << run << " killed by a signal\n" << r.Combined;
    EXPECT_TRUE(r.ExitStatus == 0 || r.ExitStatus == 1) << r.Combined;
  }
  done = true;
  swapper.join();
}

}  // namespace sets

// A directory holding the e2e board (paste layer and outline) under the names
// board.gtp and board.gko.
std::string boardDir() {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/board.gtp", ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp")));
  WriteFile(dir + "/board.gko", ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")));
  return dir;
}

ProcessResult runBoard(const std::string& dir, bool keepPNG) {
  std::vector<std::string> argv{ToolPath(), "-dpi=254"};
  if (keepPNG) {
    argv.emplace_back("-keep-png");
  }
  argv.emplace_back("board.gtp");
  argv.emplace_back("board.gko");
  return RunProcess(argv, dir, limits());
}

// The model is never reported as written when it was not: every way the
// file can fail ends in the fatal line and exit status 1, every time.
TEST(HonestOutput, ModelThatCannotBeWrittenIsFatal) {
  struct Case {
    std::string Name;
    std::function<void(const std::string& dir)> Prepare;
    std::string Message;  // after "Error writing STL: "
  };
  const std::vector<Case> cases = {
      {"the disk is full (the model a link to /dev/full)",
       [](const std::string& dir) {
         ASSERT_EQ(::symlink("/dev/full", (dir + "/board.stl").c_str()), 0);
       },
       "write board.stl: no space left on device"},
      {"the model a dangling link into a missing directory",
       [](const std::string& dir) {
         ASSERT_EQ(::symlink((dir + "/missing/board.stl").c_str(), (dir + "/board.stl").c_str()),
                   0);
       },
       "open board.stl: no such file or directory"},
      {"the model a link to a path under a regular file",
       [](const std::string& dir) {
         ASSERT_EQ(::symlink((dir + "/board.gtp/board.stl").c_str(), (dir + "/board.stl").c_str()),
                   0);
       },
       "open board.stl: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string dir = boardDir();
      c.Prepare(dir);
      const ProcessResult r = runBoard(dir, false);
      ASSERT_EQ(r.Signal, 0);
      EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
      EXPECT_EQ(r.Stdout.find("Success"), std::string::npos) << r.Stdout;
      EXPECT_TRUE(std::regex_search(
          r.Stderr,
          std::regex(std::string("^") + kTimestamp + "Error writing STL: " + c.Message + "\n$")))
          << r.Stderr;
    }
  }
}

// PNG files that cannot be written are warnings; the run goes on and the
// model is written.
TEST(HonestOutput, PNGThatCannotBeWrittenIsAWarning) {
  const std::string dir = boardDir();
  ASSERT_EQ(::symlink("/dev/full", (dir + "/board.png").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/full", (dir + "/board_outline.png").c_str()), 0);
  const ProcessResult r = runBoard(dir, true);
  ASSERT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
  EXPECT_TRUE(r.Stdout.ends_with(kSuccess)) << r.Stdout;
  const std::string ts = std::string("^") + kTimestamp;
  EXPECT_TRUE(std::regex_match(
      r.Stderr,
      std::regex(ts + "Warning: Could not encode PNG: write board.png: no space left on device\n" +
                 kTimestamp +
                 "Warning: Could not encode Outline PNG: write board_outline.png: no space "
                 "left on device\n")))
      << r.Stderr;
  const int64_t count = printedCount(r.Stdout);
  EXPECT_GT(count, 0);
  EXPECT_EQ(fileSize(dir + "/board.stl"), 84 + 50 * count);
}

TEST(HonestOutput, ReadOnlyFileSystem) {
  ScratchFileSystem fs("size=1m");
  if (!fs.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  WriteFile(fs.Dir() + "/board.gtp", ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp")));
  WriteFile(fs.Dir() + "/board.gko", ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")));
  ASSERT_TRUE(fs.Remount("ro"));
  const ProcessResult r = runBoard(fs.Dir(), true);
  ASSERT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
  EXPECT_EQ(r.Stdout.find("Success"), std::string::npos) << r.Stdout;
  // Refused before the work.
  EXPECT_EQ(r.Stdout, "");
  EXPECT_TRUE(std::regex_match(
      r.Stderr, std::regex(std::string(kTimestamp) +
                           "Error writing STL: open board.stl: read-only file system\n")))
      << r.Stderr;
}

// A file system that fills up part way through the model (the e2e board's
// model is 410 kB at 254 DPI): the write that fails is fatal, and the
// previous model is left as it was.
TEST(HonestOutput, FileSystemFullPartWay) {
  ScratchFileSystem fs("size=256k");
  if (!fs.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  WriteFile(fs.Dir() + "/board.gtp", ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp")));
  WriteFile(fs.Dir() + "/board.gko", ReadFile(SourcePath("tests/fixtures/e2e/outline.gko")));
  WriteFile(fs.Dir() + "/board.stl", "the previous model");
  const ProcessResult r = runBoard(fs.Dir(), false);
  ASSERT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
  EXPECT_EQ(r.Stdout.find("Success"), std::string::npos) << r.Stdout;
  EXPECT_TRUE(std::regex_match(
      r.Stderr, std::regex(std::string(kTimestamp) +
                           "Error writing STL: write board.stl: no space left on device\n")))
      << r.Stderr;
  EXPECT_EQ(ReadFile(fs.Dir() + "/board.stl"), "the previous model");
  EXPECT_EQ(RunProcess({"/bin/ls", "-A", fs.Dir()}).Stdout, "board.gko\nboard.gtp\nboard.stl\n");
}

}  // namespace
