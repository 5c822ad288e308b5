// Every input in tests/fixtures/fuzz-regressions through the reader, the
// renderer on a frame capped to a small pixel count, the masks and the mesher,
// as the pipeline fuzz target runs them. A crash, a sanitizer report or a hang
// (the test's timeout) is the failure.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The pipeline of fuzz/fuzz_pipeline.cpp: at most kMaxPixels in the frame.
void runPipeline(const std::string& text) {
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
    return;
  }
  double dpi = 1000;
  const double unitsPerInch = file.State.Units == "IN" ? 1.0 : 25.4;
  const double pixels = (w * dpi / unitsPerInch) * (h * dpi / unitsPerInch);
  if (pixels > kMaxPixels) {
    dpi *= std::sqrt(kMaxPixels / pixels);
  }
  auto raster = file.Render(dpi, b);
  if (!raster) {
    return;
  }
  stencil::Settings settings;
  settings.DPI = dpi;
  settings.PixelToMM = 25.4 / dpi;
  const stencil::WallMasks masks =
      stencil::ComputeWallMask(raster.value(), settings.WallThickness, settings.PixelToMM);
  const auto mesh = stencil::GenerateMeshFromImages(raster.value(), &masks, settings);
  ASSERT_TRUE(mesh.ok()) << mesh.error().Message;
}

TEST(FuzzRegressions, EveryFixtureRunsThroughThePipeline) {
  const std::string dir = SourcePath("tests/fixtures/fuzz-regressions");
  const std::vector<std::string> names = fixtureNames(dir);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    runPipeline(ReadFile(dir + "/" + name));
  }
}

}  // namespace
