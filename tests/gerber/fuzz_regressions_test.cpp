// Every input in tests/fixtures/fuzz-regressions through the reader, the
// renderer on a frame capped to a small pixel count, the masks and the mesher,
// as the pipeline fuzz target runs them. Each runs in a child process with a
// time limit, so that a crash, a sanitizer report or a hang fails the test.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "gerber/reader.h"
#include "stencil/masks.h"
#include "stencil/mesh.h"
#include "support/process.h"

namespace {

using testing_support::ReadFile;
using testing_support::SourcePath;

std::vector<std::string> fixtureNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "README.md") {
      names.push_back(name);
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kTimeLimitSeconds = 120;
#else
constexpr unsigned kTimeLimitSeconds = 20;  // the fuzz targets' timeout
#endif

// The pipeline of fuzz/fuzz_pipeline.cpp: at most kMaxPixels in the frame.
// False when the mesher refuses the raster.
bool runPipeline(const std::string& text) {
  constexpr double kMaxPixels = 200000;
  const gerber::GerberFile file = gerber::ParseGerberText(text);
  gerber::Bounds b = file.CalculateBounds();
  b.MinX -= 6;
  b.MinY -= 6;
  b.MaxX += 6;
  b.MaxY += 6;
  const double w = b.MaxX - b.MinX;
  const double h = b.MaxY - b.MinY;
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
    return true;
  }
  double dpi = 1000;
  const double unitsPerInch = file.State.Units == "IN" ? 1.0 : 25.4;
  const double pixels = (w * dpi / unitsPerInch) * (h * dpi / unitsPerInch);
  if (pixels > kMaxPixels) {
    dpi *= std::sqrt(kMaxPixels / pixels);
  }
  auto raster = file.Render(dpi, b);
  if (!raster) {
    return true;
  }
  stencil::Settings settings;
  settings.DPI = dpi;
  settings.PixelToMM = 25.4 / dpi;
  const stencil::WallMasks masks =
      stencil::ComputeWallMask(raster.value(), settings.WallThickness, settings.PixelToMM);
  return stencil::GenerateMeshFromImages(raster.value(), &masks, settings).ok();
}

// Runs the pipeline on `text` in a child process under the time limit: its
// exit status, or -signal when a signal ended it (SIGALRM for the limit).
int runLimited(const std::string& text) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kTimeLimitSeconds);
    ::_exit(runPipeline(text) ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(FuzzRegressions, EveryFixtureRunsThroughThePipeline) {
  const std::string dir = SourcePath("tests/fixtures/fuzz-regressions");
  const std::vector<std::string> names = fixtureNames(dir);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string path = dir;
    path.append("/").append(name);
    EXPECT_EQ(runLimited(ReadFile(path)), 0)
        << "-" << SIGALRM << " is the time limit of " << kTimeLimitSeconds << " s";
  }
}

}  // namespace
