#include "pipeline/build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gerber/reader.h"

namespace {

using pipeline::BuildStep;
using pipeline::OutlineFrameProblem;

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The masks take two bits per pixel, each of the two rasters a bit, their
// rows in whole 64-bit words.
TEST(OutlineFrameProblem, TheMasksAndTwoRastersMustFitTheMemory) {
  struct Case {
    int64_t Width, Height, Memory;
    bool Fits;
  };
  constexpr int64_t kFrame = 2 * 1024 * 128 + 1024 * 256;  // 1024 x 1024
  const Case cases[] = {
      {1024, 1024, kFrame, true},       // exactly the three frames
      {1024, 1024, kFrame - 1, false},  // one byte short
      {1024, 1025, kFrame, false},      // one row too many
      {0, 1 << 30, 1, true},            // an empty frame holds nothing
      {1 << 30, 0, 1, true},
      {1, 1, 24, true},  // three words
      {1, 1, 23, false},
      {65, 1, 32 + 24, true},  // a row of 65 pixels: two words a raster, three of masks
      {65, 1, 32 + 23, false},
      {kMax, kMax, kMax, false},  // a product beyond 64 bits
      {kMax, 3, kMax, false},
      {64, kMax / 33, kMax, true},  // 32 bytes a row
      {64, kMax / 31, kMax, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " in " +
                 std::to_string(c.Memory));
    EXPECT_EQ(!OutlineFrameProblem(c.Width, c.Height, c.Memory).has_value(), c.Fits);
  }
}

TEST(OutlineFrameProblem, NamesTheFrameAndTheMemory) {
  const std::optional<std::string> problem = OutlineFrameProblem(4096, 2048, 2 * kMiB);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem,
            "a frame of 4096 x 2048 pixels needs 4 MiB for the paste raster, the outline raster "
            "and the masks, more than the 2 MiB of memory available");
}

// A 2 x 1 mm pad, and a 20 x 20 mm outline around it.
constexpr const char* kPaste = "%FSLAX36Y36*%%MOMM*%%ADD10R,2X1*%D10*X0Y0D03*M02*";
constexpr const char* kOutline =
    "%FSLAX36Y36*%%MOMM*%%ADD10C,0.1*%D10*X-10000000Y-10000000D02*X10000000D01*Y10000000D01*"
    "X-10000000D01*Y-10000000D01*M02*";

struct Trace {
  std::vector<BuildStep> Steps;
  int PasteRendered = 0;
  int Rendered = 0;
  int Outlines = 0;  // Rendered calls that had an outline raster
  int Boards = 0;
};

pipeline::BuildProgress tracing(Trace& t) {
  pipeline::BuildProgress p;
  p.Step = [&t](BuildStep s) { t.Steps.push_back(s); };
  p.PasteRendered = [&t](const raster::Raster&) { ++t.PasteRendered; };
  p.Rendered = [&t](const raster::Raster&, const raster::Raster* outline) {
    ++t.Rendered;
    t.Outlines += outline != nullptr ? 1 : 0;
  };
  p.BoardMeasured = [&t](const stencil::BoardMeasure&) { ++t.Boards; };
  return p;
}

// The steps begin in the order the run's progress lines name them, and a
// failure leaves the failing step as the last one begun.
TEST(BuildStencil, TellsItsStepsInOrder) {
  const gerber::GerberFile paste = gerber::ReadGerber(kPaste).value();
  const gerber::GerberFile outline = gerber::ReadGerber(kOutline).value();
  stencil::Settings settings;
  settings.DPI = 200;
  {
    Trace t;
    auto model = pipeline::BuildStencil(paste, &outline, settings, tracing(t));
    ASSERT_TRUE(model) << model.error().Message;
    EXPECT_FALSE(std::get<mesh::BoxModel>(model.value()).Runs.empty());
    EXPECT_EQ(t.Steps, (std::vector<BuildStep>{BuildStep::RenderPaste, BuildStep::RenderOutline,
                                               BuildStep::Mesh, BuildStep::Masks}));
    EXPECT_EQ(t.PasteRendered, 1);
    EXPECT_EQ(t.Rendered, 1);
    EXPECT_EQ(t.Outlines, 1);
    EXPECT_EQ(t.Boards, 1);
  }
  {
    Trace t;
    auto model = pipeline::BuildStencil(paste, nullptr, settings, tracing(t));
    ASSERT_TRUE(model) << model.error().Message;
    EXPECT_EQ(t.Steps, (std::vector<BuildStep>{BuildStep::RenderPaste, BuildStep::Mesh}));
    EXPECT_EQ(t.Rendered, 1);
    EXPECT_EQ(t.Outlines, 0);
    EXPECT_EQ(t.Boards, 0);
  }
  {
    // A frame far beyond any memory fails while the paste is rendered.
    settings.DPI = 1e9;
    Trace t;
    auto model = pipeline::BuildStencil(paste, &outline, settings, tracing(t));
    ASSERT_FALSE(model);
    EXPECT_EQ(t.Steps, (std::vector<BuildStep>{BuildStep::RenderPaste}));
    EXPECT_EQ(t.PasteRendered, 0);
  }
}

double boxesVolume(const mesh::BoxModel& model) {
  double v = 0;
  for (const mesh::BoxRun& run : model.Runs) {
    v += static_cast<double>(run.Length) * model.PitchMM * model.PitchMM * run.Height;
  }
  return v;
}

// The volume enclosed by the facets: the signed tetrahedra from the origin.
double solidVolume(const mesh::SolidMesh& mesh) {
  double v = 0;
  for (const mesh::Facet& f : mesh.Facets) {
    const auto& a = f.Corners[0];
    const auto& b = f.Corners[1];
    const auto& c = f.Corners[2];
    const double nx = double(b[1]) * c[2] - double(b[2]) * c[1];
    const double ny = double(b[2]) * c[0] - double(b[0]) * c[2];
    const double nz = double(b[0]) * c[1] - double(b[1]) * c[0];
    v += (a[0] * nx + a[1] * ny + a[2] * nz) / 6;
  }
  return v;
}

// The layout follows the settings; the solid is built from the same raster
// and masks as the boxes, so both hold the same material, walls included.
TEST(BuildStencil, BuildsTheLayoutTheSettingsAskFor) {
  const gerber::GerberFile paste = gerber::ReadGerber(kPaste).value();
  const gerber::GerberFile outline = gerber::ReadGerber(kOutline).value();
  for (const bool withOutline : {false, true}) {
    SCOPED_TRACE(withOutline ? "with outline" : "paste only");
    stencil::Settings settings;
    settings.DPI = 200;
    const gerber::GerberFile* o = withOutline ? &outline : nullptr;
    auto boxes = pipeline::BuildStencil(paste, o, settings);
    settings.Mesh = stencil::MeshLayout::Solid;
    auto solid = pipeline::BuildStencil(paste, o, settings);
    ASSERT_TRUE(boxes && solid);
    ASSERT_TRUE(std::holds_alternative<mesh::BoxModel>(boxes.value()));
    ASSERT_TRUE(std::holds_alternative<mesh::SolidMesh>(solid.value()));
    const auto& facets = std::get<mesh::SolidMesh>(solid.value());
    EXPECT_EQ(pipeline::TriangleCount(solid.value()), facets.Facets.size());
    const double want = boxesVolume(std::get<mesh::BoxModel>(boxes.value()));
    EXPECT_GT(want, 0);
    EXPECT_NEAR(solidVolume(facets), want, 1e-6 * want);
  }
}

}  // namespace
