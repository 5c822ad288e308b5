/*
 * Renders small gerber files built in memory and compares the white pixels, the frame size or the
 * error message with expected values. Most painting tests take their file from dotFile and render
 * it at 254 DPI in kFrame, where a pixel is 0.1 mm wide, so that the expected columns and rows can
 * be worked out from the coordinates. Tables of DotCase go through expectDotCases, while tests
 * that change the aperture table call the renderer themselves. The frame tests use files without
 * commands, which leaves only units, resolution and bounds to decide the result.
 */
#include "raster/render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gerber/model.h"
#include "support/gerber_commands.h"
#include "support/raster_pixels.h"

namespace {

using gerber::Aperture;
using gerber::GerberCommand;
using gerber::GerberFile;
using raster::Bounds;
using raster::Raster;
using testing_support::Block;
using testing_support::Draw;
using testing_support::Flash;
using testing_support::Move;
using testing_support::PixelSet;
using testing_support::Select;
using testing_support::WhitePixels;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A millimetre file whose D10 is a dot 0.05 mm across, which at 254 DPI
// (0.1 mm pixels) paints the one pixel whose centre it is flashed on, D11 the
// 0.5 x 0.3 rectangle, 5 x 3 pixel centres, and D14 a disc 0.15 mm across,
// which covers the four pixel centres about a pixel corner.
GerberFile dotFile(std::vector<GerberCommand> commands) {
  GerberFile file;
  file.State.Apertures[10] = Aperture{"C", {0.05}};
  file.State.Apertures[11] = Aperture{"R", {0.5, 0.3}};
  file.State.Apertures[14] = Aperture{"C", {0.15}};
  file.Commands = std::move(commands);
  return file;
}

// 14 mm a side, so 140 x 140 pixels at 254 DPI. With its edges on whole millimetres, pixel centres
// fall on odd multiples of 0.05 mm, which is why dots are flashed at positions such as 3.05 and
// 3.95.
constexpr Bounds kFrame{-2, -2, 12, 12};

// Commands run over dotFile at 254 DPI in kFrame, and the pixels they paint.
struct DotCase {
  std::string name;
  std::vector<GerberCommand> commands;
  // The complete set of white pixels as column and row, so a stray pixel fails a case just as a
  // missing one does.
  PixelSet want;
};

// A failed ASSERT_TRUE returns from this helper, so one render error skips the rest of the table,
// while a wrong picture is reported and the next case still runs.
void expectDotCases(std::span<const DotCase> cases) {
  for (const DotCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GerberFile file = dotFile(c.commands);
    auto img = raster::Render(file, 254, kFrame);
    ASSERT_TRUE(img.ok()) << img.error().Message;
    EXPECT_EQ(WhitePixels(img.value()), c.want);
  }
}

TEST(Render, FrameSizeFollowsUnitsAndResolution) {
  struct Case {
    gerber::Unit units;
    double dpi;
    // Without a value the renderer frames the file by its own extent, which for a file with no
    // commands must come to about 14 mm each way to give the 140 pixels expected below.
    std::optional<Bounds> bounds;
    int64_t w, h;
  };
  constexpr gerber::Unit kMM = gerber::Unit::Millimetre;
  constexpr gerber::Unit kIN = gerber::Unit::Inch;
  // A side in pixels is its length in millimetres times dpi / 25.4, cut toward zero: 100 mm at
  // 1000 DPI is 3937.008 and gives 3937. A side of zero pixels is a valid empty raster, not an
  // error.
  const Case cases[] = {
      {kMM, 254, kFrame, 140, 140},
      {kMM, 254, std::nullopt, 140, 140},           // the file's own extent
      {kIN, 254, kFrame, 140, 140},                 // the frame is in millimetres for every file
      {kMM, 254, Bounds{0, 0, 1.05, 0.33}, 10, 3},  // truncated
      {kMM, 1000, Bounds{0, 0, 100, 100}, 3937, 3937},
      {kMM, 0, kFrame, 0, 0},
      {kMM, 254, Bounds{5, 5, 5, 5}, 0, 0},
      {kMM, 254, Bounds{0, 0, -0.09, 1}, 0, 10},  // -0.9 pixels truncate to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(gerber::UnitName(c.units)) + " " + std::to_string(c.dpi));
    GerberFile file;
    file.State.Units = c.units;
    auto img = raster::Render(file, c.dpi, c.bounds);
    ASSERT_TRUE(img.ok()) << img.error().Message;
    EXPECT_EQ(img.value().Width(), c.w);
    EXPECT_EQ(img.value().Height(), c.h);
    // The raster carries its pixel size and its top-left corner.
    const Bounds b = c.bounds ? *c.bounds : raster::Extent(file);
    // The comparison is exact, so the renderer must keep the bounds as given rather than snap them
    // to whole pixels. At 0 DPI the pixel size is infinity, which equals itself, so that row
    // passes too.
    EXPECT_EQ(img.value().Placement(), (raster::Frame{25.4 / c.dpi, b.MinX, b.MaxY}));
  }
}

// Pixel (c, r) of kFrame has its centre at (-1.95 + 0.1 c, 11.95 - 0.1 r).
TEST(Render, PositionsMapToPixelsWithRowZeroAtTheTop) {
  // Take the first case: the rectangle about (3, 4) spans x 2.75 to 3.25 and y 3.85 to 4.15.
  // Centres at x 2.75 (column 47) and y 4.15 (row 78) count as inside, those at x 3.25 (column 52)
  // and y 3.85 (row 81) do not, which leaves columns 47 to 51 and rows 78 to 80.
  const DotCase cases[] = {
      {"a rectangle covers the pixel centres inside it, edges half-open",
       {Select(11), Flash(3, 4)},
       Block(47, 78, 51, 80)},
      {"the centre nearest MinX, MaxY is pixel (0, 0)",
       {Select(10), Flash(-1.95, 11.95)},
       {{0, 0}}},
      {"the last row and column", {Select(10), Flash(11.95, -1.95)}, {{139, 139}}},
      {"centres beyond the frame's edges paint nothing",
       {Select(10), Flash(3.05, -2.05), Flash(12.05, 3.95), Flash(-2.05, 3.95), Flash(3.05, 12.05)},
       {}},
      {"a shape across the frame's corner paints its part inside",
       {Select(11), Flash(-2.02, 11.98)},
       Block(0, 0, 1, 1)},
      {"a draw covers the centres between its ends",
       {Select(10), Move(0.05, -0.05), Draw(1.05, -0.05)},
       Block(20, 120, 30, 120)},
      {"a first draw starts at the origin",
       {Select(14), Draw(std::nullopt, 1)},
       Block(19, 109, 20, 120)},
      {"a flash with an unknown D code paints nothing but moves",
       {Select(12), Flash(3.05, 3.95), Select(10), Draw(5.05, 3.95)},
       Block(50, 80, 70, 80)},
      {"before any selection D code 0 is used", {Flash(3, 4), Draw(5, 4)}, {}},
      {"a move paints nothing", {Select(11), Move(3, 4)}, {}},
  };
  expectDotCases(cases);
}

// The counterpart of the case without a selection above: code 0 is looked up like any other, so it
// painted nothing there only because dotFile has no such aperture.
TEST(Render, ApertureZeroPaintsWhenTheTableHasIt) {
  GerberFile file = dotFile({Flash(3, 4)});
  file.State.Apertures[0] = Aperture{"R", {0.5, 0.3}};
  auto img = raster::Render(file, 254, kFrame);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(WhitePixels(img.value()), Block(47, 78, 51, 80));
}

TEST(Render, MacroAperturesPaintTheirEvaluatedPrimitives) {
  GerberFile file = dotFile({Select(20), Flash(3, 4)});
  // The bar is 1 mm wide and 0.2 mm high before its turn by 90 degrees. Upright at (3, 4) it spans
  // x 2.9 to 3.1 and y 3.5 to 4.5, hence two columns and ten rows; unturned it would cover ten
  // columns and two rows.
  file.State.Apertures[20] =
      Aperture{"BAR", {}, gerber::ApertureKind::Macro, {{21, {1, 1, 0.2, 0, 0, 90}}}};
  auto img = raster::Render(file, 254, kFrame);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(WhitePixels(img.value()), Block(49, 75, 50, 84));
}

TEST(Render, EveryPixelIsBlackOrWhite) {
  GerberFile file = dotFile(
      {Select(11), Flash(3, 4), Flash(-1.9, 11.9), Select(10), Draw(7, 9), Flash(11.99, -1.99)});
  file.State.Apertures[13] = Aperture{"C", {1.7}};
  file.Commands.push_back(Select(13));
  // This stroke starts at the last flash, just inside the bottom right corner, and ends far
  // outside the frame, so clipped painting is checked for odd values as well.
  file.Commands.push_back(Draw(20, -5));
  auto img = raster::Render(file, 254, kFrame);
  ASSERT_TRUE(img.ok());
  int64_t white = 0;
  std::vector<uint8_t> row(static_cast<size_t>(img.value().Width()));
  for (int64_t y = 0; y < img.value().Height(); ++y) {
    img.value().ReadRow(y, row.data());
    for (const uint8_t px : row) {
      ASSERT_TRUE(px == Raster::kBlack || px == Raster::kWhite);
      white += px == Raster::kWhite ? 1 : 0;
    }
  }
  // Without a lower bound on the white pixels an all-black raster would pass the loop above.
  EXPECT_GT(white, 100);
}

TEST(Render, FramesThatCannotBeMadeAreErrorsNamingTheSize) {
  struct Case {
    double dpi;
    Bounds bounds;
    std::string message;
  };
  // Sizes are judged after the conversion to pixels: -1 mm is -10 pixels and is refused, whereas
  // the -0.9 pixels in the frame size test truncate to an accepted 0. Either side alone can make
  // the frame fail, and the message still gives both.
  const Case cases[] = {
      {254, {-2, -2, -3, 12}, "cannot render a frame of -10 x 140 pixels: the size is negative"},
      {254, {-2, -2, 12, -12}, "cannot render a frame of 140 x -100 pixels: the size is negative"},
      {-254, kFrame, "cannot render a frame of -140 x -140 pixels: the size is negative"},
      {kNaN, kFrame, "cannot render a frame of nan x nan pixels: the size is not a number"},
      {kInf, kFrame, "cannot render a frame of inf x inf pixels: the size is infinite"},
      {254, {0, 0, kInf, 1}, "cannot render a frame of inf x 10 pixels: the size is infinite"},
      {254, {0, 0, 1, kNaN}, "cannot render a frame of 10 x nan pixels: the size is not a number"},
      {254, {-1e300, 0, 1e300, 1}, "cannot render a frame of 2e+301 x 10 pixels: too many pixels"},
      {254,
       {0, 0, 1e15, 1e15},
       "cannot render a frame of 10000000000000000 x 10000000000000000 "
       "pixels: too many pixels"},
      {254,
       {0, 0, 100000, 1000000},
       "cannot render a frame of 1000000 x 10000000 pixels: more than "
       "the "},
  };
  for (const Case& c : cases) {
    GerberFile file;
    auto img = raster::Render(file, c.dpi, c.bounds);
    ASSERT_FALSE(img.ok()) << c.message;
    // Only the start of the message is compared, because the last case expects text that goes on
    // after its final word.
    EXPECT_EQ(img.error().Message.substr(0, c.message.size()), c.message);
  }
}

TEST(Render, NonFiniteAndFarPositions) {
  // Infinity and 1e300 are treated differently: a stroke to 1e300 has a finite end and is clipped
  // at column 139, while a stroke with a non-finite end is dropped whole. The position is still
  // updated by a dropped object, so in the fourth case each draw has at least one non-finite end,
  // either its own or the one left by the draw before.
  const DotCase cases[] = {
      // A position that is not a finite number has no pixel: its object
      // paints nothing, rather than a pad at column 0 or a stroke to the edge.
      {"a flash at NaN paints nothing", {Select(10), Flash(kNaN, 4), Flash(3, kNaN)}, {}},
      {"far flashes paint nothing",
       {Select(11), Flash(1e300, 4), Flash(-1e300, 4), Flash(3, kInf), Flash(3, -kInf)},
       {}},
      {"a stroke to 1e300 paints to the edge",
       {Select(10), Move(3.05, 3.95), Draw(1e300, 3.95)},
       Block(50, 80, 139, 80)},
      {"a stroke from -infinity or to NaN paints nothing",
       {Select(10), Move(-kInf, 4), Draw(3, 4), Draw(kNaN, 4), Draw(3, kInf)},
       {}},
      {"the position after a non-finite one still moves",
       {Select(10), Move(kNaN, 4), Move(3.05, 3.95), Flash(std::nullopt, std::nullopt)},
       {{50, 80}}},
  };
  expectDotCases(cases);
}

// Not a test: the time to render a 100 x 100 mm paste layer of 3000 pads at
// 1000 DPI. Run with --gtest_also_run_disabled_tests --gtest_filter='*Timing*'.
TEST(Render, DISABLED_PasteLayerTiming) {
  // Codes 10 to 14 are the pads, which the loop below uses in turn, 600 of each; code 15 is kept
  // for the strokes.
  GerberFile file;
  file.State.Apertures[10] = Aperture{"R", {0.9, 0.8}};
  file.State.Apertures[11] = Aperture{"R", {1.5, 2.0}};
  file.State.Apertures[12] = Aperture{"C", {1.2}};
  file.State.Apertures[13] = Aperture{"O", {0.6, 1.6}};
  // A rounded rectangle as KiCad writes it, with literal numbers: four corner
  // circles and two crossing centre lines, as the reader evaluates them.
  file.State.Apertures[14] = Aperture{"RR",
                                      {},
                                      gerber::ApertureKind::Macro,
                                      {{1, {1, 0.5, -0.4, 0.6, 0}},
                                       {1, {1, 0.5, 0.4, 0.6, 0}},
                                       {1, {1, 0.5, 0.4, -0.6, 0}},
                                       {1, {1, 0.5, -0.4, -0.6, 0}},
                                       {21, {1, 1.3, 1.2, 0, 0, 0}},
                                       {21, {1, 0.8, 1.7, 0, 0, 0}}}};
  file.State.Apertures[15] = Aperture{"C", {0.25}};
  // The fixed seed gives repeated runs of one build the same layout, so their times can be
  // compared.
  std::mt19937_64 rng(3000);
  // The largest pad reaches 1 mm from its centre, so positions from 2 to 98 keep each pad wholly
  // inside the 100 mm frame and none is made cheaper by clipping.
  std::uniform_real_distribution<double> pos(2, 98);
  for (int i = 0; i < 3000; ++i) {
    file.Commands.push_back(Select(10 + i % 5));
    file.Commands.push_back(Flash(pos(rng), pos(rng)));
  }
  // A few strokes, as some paste layers carry.
  file.Commands.push_back(Select(15));
  for (int i = 0; i < 20; ++i) {
    file.Commands.push_back(Move(pos(rng), pos(rng)));
    file.Commands.push_back(Draw(pos(rng), pos(rng)));
  }
  const Bounds frame{0, 0, 100, 100};
  double first = 0;
  double best = 1e9;
  for (int run = 0; run < 20; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // Only the render lies between the two clock readings; the checks, and the release of the
    // raster at the end of the pass, are not timed.
    auto img = raster::Render(file, 1000, frame);
    const auto stop = std::chrono::steady_clock::now();
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img.value().Width(), 3937);
    const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    // The first run is kept apart from the best because later runs can profit from warm caches and
    // memory already in use by the process.
    first = run == 0 ? ms : first;
    best = std::min(best, ms);
  }
  std::cout << "render of 3000 pads and 20 strokes, 100 x 100 mm at 1000 DPI (3937 x 3937): "
            << "first " << first << " ms, best of 20 " << best << " ms\n";
}

}  // namespace
