/*
 * Checks which pixels flashes and strokes paint, first against pixel sets written out by hand and
 * then against a slower reference painter. Sizes and macro offsets are in file units and are
 * multiplied by a scale, while centres and stroke ends are already whole pixels. The hand-made
 * cases fix truncation, clipping and the handling of odd apertures. The random and directional
 * cases run both painters on equal rasters and compare them pixel by pixel. The last group uses
 * huge, infinite and NaN values, where the work must stay bounded and the result exact.
 */
#include "gerber/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gerber/model.h"
#include "gerber/raster.h"
#include "gerber/reference_painter.h"
#include "support/raster_pixels.h"

namespace {

using gerber::Aperture;
using gerber::GerberFile;
using gerber::Macro;
using gerber::MacroPrimitive;
using gerber::Raster;
using testing_support::BlankRaster;
using testing_support::Block;
using testing_support::Pixel;
using testing_support::PixelSet;
using testing_support::WhitePixels;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the full count but lists at most 40 pixels, so that a failed comparison of large sets
// stays readable.
std::string describe(const PixelSet& s) {
  std::ostringstream out;
  out << s.size() << " pixels:";
  int shown = 0;
  for (const auto& [x, y] : s) {
    if (++shown > 40) {
      out << " ...";
      break;
    }
    out << " (" << x << "," << y << ")";
  }
  return out.str();
}

// The first pixel where two rasters differ, as text; empty when they agree.
std::string firstDifference(const Raster& got, const Raster& want) {
  // Needed first, because the loops below use the size of `got` to index both rasters.
  if (got.Width() != want.Width() || got.Height() != want.Height()) {
    return "sizes differ";
  }
  for (int64_t y = 0; y < got.Height(); ++y) {
    for (int64_t x = 0; x < got.Width(); ++x) {
      // Compares stored values, not just white against the rest, so a wrong paint value is found
      // too. The scan goes row by row, so the pixel reported has the lowest y, and the lowest x
      // within that row.
      if (got.Row(y)[x] != want.Row(y)[x]) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(got.Row(y)[x]) + ", reference " + std::to_string(want.Row(y)[x]);
      }
    }
  }
  return {};
}

// The diameter is in file units: circle(0.5) at scale 10 has a radius of trunc(2.5) = 2 pixels.
Aperture circle(double dia) {
  return {"C", {dia}};
}
Aperture rect(double w, double h) {
  return {"R", {w, h}};
}

// ---------------------------------------------------------------------------

TEST(TruncToPixel, TruncatesTowardZeroAndSaturates) {
  struct Case {
    double v;
    int64_t want;
  };
  // Converting a double outside the 64-bit range is undefined in C++, so those values must be
  // handled before the cast. The limit is subtle: kMax has no exact double and rounds up to 2^63,
  // so 2^63 itself must already saturate. NaN gives 0, which later decides what NaN sizes paint.
  const Case cases[] = {
      {2.9, 2},
      {-0.7, 0},
      {-2.9, -2},
      {0.0, 0},
      {-0.0, 0},
      {1e15 + 0.5, 1000000000000000},
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
      {9223372036854775808.0, kMax},                 // 2^63
      {-9223372036854775808.0, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {kInf, kMax},
      {-kInf, kMin},
      {kNaN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::truncToPixel(c.v), c.want) << c.v;
  }
}

// The result is the largest dx with dx² + dy² ≤ r², or -1 when the row misses the disc. For r = 5
// and dy = 3 that is the root of 25 - 9, which is 4.
TEST(DiscHalfWidth, LargestColumnOffsetInsideTheDisc) {
  struct Case {
    int64_t r, dy, want;
  };
  // With r = kMax and dy = r - 1 the difference of squares is 2r - 1 = 2^64 - 3, whose whole root
  // is 4294967295; a root taken in double could round up by one. The row with dy = kMin matters
  // because its magnitude, 2^63, does not fit a signed 64-bit integer.
  const Case cases[] = {
      {0, 0, 0},
      {2, 0, 2},
      {2, 1, 1},  // 1² + 1² ≤ 4 < 2² + 1²
      {2, 2, 0},
      {2, 3, -1},
      {2, -2, 0},
      {5, 3, 4},
      {5, 4, 3},
      {-1, 0, -1},
      // Exact where r² no longer fits 64 bits.
      {3000000000, 0, 3000000000},
      {3000000000, 10, 2999999999},
      {int64_t{1} << 62, int64_t{1} << 61, 3993837246235628775},
      {kMax, int64_t{1} << 62, 7987674492471257549},
      {kMax, kMax - 1, 4294967295},
      {kMax, 0, kMax},
      {kMax, kMin, -1},
      {1000000000000, 999999999999, 1414213},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gerber::discHalfWidth(c.r, c.dy), c.want) << "r " << c.r << " dy " << c.dy;
  }
}

// ---------------------------------------------------------------------------
// Flashes at scale 10, one table: aperture, macro table, centre, pixels.

struct FlashCase {
  std::string name;
  Aperture ap;
  std::vector<MacroPrimitive> macro;  // stored under the name "M" when not empty
  // The centre in pixels, which the scale does not touch.
  int64_t x, y;
  PixelSet want;
};

// The disc of radius 2 written out: a 3 by 3 block and four tips, 9 + 4 = 13 pixels. (±2, ±1)
// stays out because 4 + 1 > 4.
PixelSet disc2At(int64_t x, int64_t y) {
  PixelSet s = Block(x - 1, y - 1, x + 1, y + 1);
  s.insert({{x - 2, y}, {x + 2, y}, {x, y - 2}, {x, y + 2}});
  return s;
}

TEST(DrawAperture, PaintsThePixelSetOfEachTemplate) {
  // Rectangles run from centre - h to centre + h - 1 with h the truncated half size. A width of 5
  // pixels gives h = 2 and columns 48 to 51, a height of 3 gives h = 1 and rows 79 to 80. At 1.9
  // pixels h is 0 and a rectangle vanishes, while a disc of radius 0 still paints its centre.
  // Macro offsets add to x and subtract from y: (0.5, -0.5) moves (100, 100) to (105, 105).
  const std::vector<FlashCase> cases = {
      {"C radius trunc(2.5) = 2 is 13 pixels", circle(0.5), {}, 50, 80, disc2At(50, 80)},
      {"C below 2 pixels across is one pixel", circle(0.19), {}, 50, 80, {{50, 80}}},
      {"C hole is ignored", {"C", {0.5, 0.2}}, {}, 50, 80, disc2At(50, 80)},
      {"C negative radius paints nothing", circle(-0.5), {}, 50, 80, {}},
      {"C without modifiers paints nothing", {"C", {}}, {}, 50, 80, {}},
      {"R 5 x 3 loses a column and a row", rect(0.5, 0.3), {}, 50, 80, Block(48, 79, 51, 80)},
      {"O paints its bounding rectangle", {"O", {0.5, 0.3}}, {}, 50, 80, Block(48, 79, 51, 80)},
      {"R negative sizes are normalised", rect(-0.5, -0.3), {}, 50, 80, Block(48, 79, 51, 80)},
      {"R under 2 pixels wide is empty", rect(0.19, 3), {}, 50, 80, {}},
      {"R under 2 pixels high is empty", rect(3, 0.19), {}, 50, 80, {}},
      {"R with one modifier paints nothing", {"R", {0.5}}, {}, 50, 80, {}},
      {"R extra modifiers are ignored", {"R", {0.5, 0.3, 0.1}}, {}, 50, 80, Block(48, 79, 51, 80)},
      {"lower-case c is a macro name", {"c", {0.5}}, {}, 50, 80, {}},
      {"P without a macro paints nothing", {"P", {1, 6}}, {}, 50, 80, {}},
      {"macro circle offset: X adds, Y subtracts",
       {"M", {}},
       {{1, {1, 0.5, 0.5, -0.5}}},
       100,
       100,
       disc2At(105, 105)},
      {"macro circle exposure 0 still paints",
       {"M", {}},
       {{1, {0, 0.5, 0, 0}}},
       50,
       80,
       disc2At(50, 80)},
      {"macro circle with 3 modifiers is skipped", {"M", {}}, {{1, {1, 0.5, 0}}}, 50, 80, {}},
      {"macro centre line",
       {"M", {}},
       {{21, {1, 0.5, 0.3, 0, 0, 0}}},
       50,
       80,
       Block(48, 79, 51, 80)},
      {"macro centre line offset",
       {"M", {}},
       {{21, {1, 0.5, 0.3, 1, 1, 0}}},
       50,
       80,
       Block(58, 69, 61, 70)},
      {"macro centre line with 5 modifiers is skipped",
       {"M", {}},
       {{21, {1, 0.5, 0.3, 0, 0}}},
       50,
       80,
       {}},
      {"other primitive codes paint nothing",
       {"M", {}},
       {{0, {}}, {4, {1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0}}, {5, {1, 6, 0, 0, 1, 0}}, {20, {1, 1}}},
       50,
       80,
       {}},
      {"the aperture's own modifiers play no part",
       {"M", {9, 9, 9}},
       {{1, {1, 0.5, 0, 0}}},
       50,
       80,
       disc2At(50, 80)},
  };
  for (const FlashCase& c : cases) {
    SCOPED_TRACE(c.name);
    GerberFile file;
    // Cases without primitives leave the macro table empty, so names such as "c" and "P" have
    // nothing to be found under.
    if (!c.macro.empty()) {
      file.State.Macros["M"] = Macro{"M", c.macro};
    }
    Raster img = BlankRaster(140, 140);
    file.drawAperture(img, c.x, c.y, c.ap, 10);
    const PixelSet got = WhitePixels(img);
    EXPECT_EQ(got, c.want) << "got " << describe(got) << "\nwant " << describe(c.want);
  }
}

TEST(DrawAperture, CentreLineExchangesSizesOnlyNearQuarterTurns) {
  // width 1, height 0.2 at scale 10: 10 columns by 2 rows, or 2 by 10 exchanged.
  const PixelSet flat = Block(45, 79, 54, 80);
  // The same bar with its sizes exchanged: half width 1 gives columns 49 to 50, half height 5
  // gives rows 75 to 84.
  const PixelSet upright = Block(49, 75, 50, 84);
  struct Case {
    double rot;
    bool exchanged;
  };
  // A centre line is not truly rotated. It is painted flat or upright, and upright only when the
  // angle lies strictly within one degree of a quarter turn, counted in either direction and past
  // full turns. So 89 and 91 stay flat, 89.5 and 90.99 do not, and 45 is painted as if it were 0.
  // NaN, infinite and enormous angles count as flat.
  const Case cases[] = {
      {0, false},     {89, false},   {89.5, true},  {90, true},     {90.99, true},
      {91, false},    {45, false},   {180, false},  {270, true},    {269.2, true},
      {-90, true},    {450, true},   {-270, true},  {360, false},   {-0.5, false},
      {719.5, false}, {kNaN, false}, {kInf, false}, {1e300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rot);
    GerberFile file;
    file.State.Macros["CL"] = Macro{"CL", {{21, {1, 1, 0.2, 0, 0, c.rot}}}};
    Raster img = BlankRaster(140, 140);
    file.drawAperture(img, 50, 80, {"CL", {}}, 10);
    EXPECT_EQ(WhitePixels(img), c.exchanged ? upright : flat);
  }
}

// Trims an expected shape to a raster of w by h pixels. The set is taken by value, so the caller's
// shape stays whole.
PixelSet within(PixelSet s, int64_t w, int64_t h) {
  std::erase_if(s, [&](const Pixel& p) {
    return p.first < 0 || p.second < 0 || p.first >= w || p.second >= h;
  });
  return s;
}

TEST(DrawAperture, ShapesAreCutAtTheRasterEdges) {
  GerberFile file;
  file.State.Macros["M"] = Macro{"M", {{1, {1, 0.5, 0, 0}}, {21, {1, 0.6, 0.4, 0, 0, 0}}}};
  // The two primitives of the macro overlap, so the expected set is their union: the disc and a
  // bar of 6 by 4 pixels around (0, 11).
  PixelSet macroAtCorner = disc2At(0, 11);
  const PixelSet bar = Block(-3, 9, 2, 12);
  macroAtCorner.insert(bar.begin(), bar.end());
  struct Case {
    Aperture ap;
    int64_t x, y;
    PixelSet want;
  };
  // Shapes are written as if the raster had no edges and trimmed afterwards. The disc at x = 14
  // reaches left to column 12, just past the last column 11, and the rectangle at x = -3 ends at
  // column -2, so both must paint nothing.
  const Case cases[] = {
      {circle(0.5), 0, 0, disc2At(0, 0)},
      {circle(0.5), 11, 11, disc2At(11, 11)},
      {rect(0.5, 0.3), 0, 11, Block(-2, 10, 1, 11)},
      {rect(0.5, 0.3), -3, 5, {}},
      {circle(0.5), 14, 5, {}},
      {{"M", {}}, 0, 11, macroAtCorner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ap.Type + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    Raster img = BlankRaster(12, 12);
    file.drawAperture(img, c.x, c.y, c.ap, 10);
    EXPECT_EQ(WhitePixels(img), within(c.want, 12, 12));
  }
}

TEST(DrawAperture, PaintsTheGivenValueAndTouchesNothingElse) {
  GerberFile file;
  Raster img = BlankRaster(20, 20);
  // Starts from a white raster, so that black paint is visible and a stray write of black outside
  // the shape would be noticed.
  img.FillRect(0, 0, 20, 20, Raster::kWhite);
  file.drawAperture(img, 10, 10, rect(0.5, 0.3), 10, Raster::kBlack);
  PixelSet black;
  for (int64_t y = 0; y < 20; ++y) {
    for (int64_t x = 0; x < 20; ++x) {
      if (!img.IsWhite(x, y)) {
        black.insert({x, y});
      }
    }
  }
  EXPECT_EQ(black, Block(8, 9, 11, 10));
}

// The radius here is already in pixels, with no scale applied. Zero and negative must be kept
// apart: the first is the centre pixel, the second an empty shape.
TEST(DrawCircle, RadiusZeroIsOnePixelNegativeIsNothing) {
  Raster img = BlankRaster(5, 5);
  gerber::drawCircle(img, 2, 3, 0);
  EXPECT_EQ(WhitePixels(img), (PixelSet{{2, 3}}));
  Raster none = BlankRaster(5, 5);
  gerber::drawCircle(none, 2, 3, -1);
  EXPECT_TRUE(WhitePixels(none).empty());
}

// ---------------------------------------------------------------------------
// Strokes. A one-pixel aperture makes the stamps themselves visible.

TEST(DrawLine, StampsAtTruncatedEvenSteps) {
  struct Case {
    int64_t x1, y1, x2, y2;
    PixelSet want;
  };
  // The number of steps matches the truncated length of the stroke: 5 for (3, 4), 6 for a length
  // of about 6.4, and 1 for about 1.41. A stroke of length 0 still makes one stamp. Pixels between
  // stamps stay unpainted, so a diagonal has no filled corners.
  const Case cases[] = {
      // steps 5: (0,0) (0,0) (1,1) (1,2) (2,3) (3,4)
      {0, 0, 3, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 4}}},
      {10, 0, 0, 0, Block(0, 0, 10, 0)},
      {0, 0, 1, 1, {{0, 0}, {1, 1}}},  // steps 1: both ends only
      {4, 4, 4, 4, {{4, 4}}},
      {0, 8, 0, 2, Block(0, 2, 0, 8)},
      // steps 6 from (7,7) to (2,3): t·dx = -5i/6, t·dy = -4i/6, truncated from 7 + …
      {7, 7, 2, 3, {{7, 7}, {6, 6}, {5, 5}, {4, 5}, {3, 4}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) +
                 "," + std::to_string(c.y2));
    GerberFile file;
    Raster img = BlankRaster(12, 12);
    // A diameter of 0.1 at scale 10 gives radius trunc(0.5) = 0, so each stamp is a single pixel.
    file.drawLine(img, c.x1, c.y1, c.x2, c.y2, circle(0.1), 10);
    EXPECT_EQ(WhitePixels(img), c.want);
  }
}

TEST(DrawLine, StampsLeftOfColumnZeroTruncateTowardZero) {
  // (-2, 0) to (1, 3), steps 4: x = -1.25, -0.5, 0.25 at i = 1 … 3 truncate to
  // -1, 0, 0, so the stamp at i = 2 lands on (0, 1), not (-1, 1).
  GerberFile file;
  // The stamps at i = 0 and 1 fall on (-2, 0) and (-1, 0), left of the raster, which leaves the
  // three pixels below.
  Raster img = BlankRaster(4, 4);
  file.drawLine(img, -2, 0, 1, 3, circle(0.1), 10);
  EXPECT_EQ(WhitePixels(img), (PixelSet{{0, 1}, {0, 2}, {1, 3}}));
}

TEST(DrawLine, RectangleOnASlantIsAStaircase) {
  GerberFile file;
  Raster img = BlankRaster(20, 20);
  file.drawLine(img, 5, 5, 8, 8, rect(0.2, 0.2), 10);
  PixelSet want;
  // A 2 by 2 rectangle around (i, i) covers i - 1 to i both ways. The stamps fall on 5, 5, 6, 7
  // and 8, so the four blocks touch at corners and nothing between them is filled in.
  for (int64_t i = 5; i <= 8; ++i) {
    const PixelSet b = Block(i - 1, i - 1, i, i);
    want.insert(b.begin(), b.end());
  }
  EXPECT_EQ(WhitePixels(img), want);
}

// ---------------------------------------------------------------------------
// The optimised painters against the literal one.

struct RandomCase {
  int64_t w, h;
  Aperture ap;
  // Stored as macro "M" when not empty, as in the flash table.
  std::vector<MacroPrimitive> macro;
  double scale;
  // A flash uses only x1 and y1; the other end is generated all the same.
  bool stroke;
  int64_t x1, y1, x2, y2;
  uint8_t value;
  // Rebuilds the same background twice, once for each painter.
  uint64_t noiseSeed;
};

// Seventeen digits are enough to restore a double exactly, so a failing case can be rebuilt from
// the message. The value is cast to int because a uint8_t would be printed as a character.
std::string describe(const RandomCase& c) {
  std::ostringstream out;
  out.precision(17);
  out << c.w << "x" << c.h << " scale " << c.scale << " value " << int(c.value) << " " << c.ap.Type
      << "[";
  for (double m : c.ap.Modifiers) {
    out << m << " ";
  }
  out << "]";
  for (const auto& p : c.macro) {
    out << " {" << p.Code << ":";
    for (double m : p.Modifiers) {
      out << " " << m;
    }
    out << "}";
  }
  if (c.stroke) {
    out << " stroke (" << c.x1 << "," << c.y1 << ")->(" << c.x2 << "," << c.y2 << ")";
  } else {
    out << " flash (" << c.x1 << "," << c.y1 << ")";
  }
  return out.str();
}

// Turns one seed into a series of random cases. All draws come from a single generator, so each
// case depends on the draws before it: adding, removing or reordering a draw changes the cases
// that follow.
class CaseMaker {
 public:
  // `sizeFactor` scales every aperture size; large ones get short strokes to
  // keep the literal painter quick.
  CaseMaker(uint64_t seed, double sizeFactor) : rng_(seed), sizeFactor_(sizeFactor) {}

  RandomCase Make() {
    RandomCase c;
    c.w = Int(1, 70);
    c.h = Int(1, 70);
    // The random scale is drawn even when one of the fixed scales is picked.
    const double scales[] = {10, 1, 3.7, 39.37007874015748, 0.5, Real(0.3, 25)};
    c.scale = scales[Int(0, 5)];
    // Must come after the scale is set, since aperture sizes are divided by it.
    MakeAperture(c);
    c.stroke = Int(0, 3) != 0;
    // Ends mostly near the raster, some far outside it.
    const int64_t reach = sizeFactor_ > 1 ? 130 : Int(0, 9) == 0 ? 400 : 90;
    c.x1 = Int(-reach, c.w + reach);
    c.y1 = Int(-reach, c.h + reach);
    const int64_t len = sizeFactor_ > 1 ? 30 : 2;
    // With small apertures about one stroke in six moves at most 2 pixels in x, and y is chosen
    // separately, so very short strokes and nearly straight ones both occur. Large apertures get
    // offsets of at most 30.
    c.x2 = Int(0, 5) == 0 || sizeFactor_ > 1 ? c.x1 + Int(-len, len) : Int(-reach, c.w + reach);
    c.y2 = Int(0, 5) == 0 || sizeFactor_ > 1 ? c.y1 + Int(-len, len) : Int(-reach, c.h + reach);
    if (Int(0, 7) == 0) {
      c.y2 = c.y1;  // horizontal
    } else if (Int(0, 7) == 0) {
      c.x2 = c.x1;  // vertical
    }
    // White is twice as likely as the others. The plain 77 checks that the painters store the
    // value they are given.
    const uint8_t values[] = {Raster::kWhite, Raster::kWhite, Raster::kBlack, 77};
    c.value = values[Int(0, 3)];
    c.noiseSeed = rng_();
    return c;
  }

 private:
  // Both ends are included, so Int(0, 5) can pick any of the six scales.
  int64_t Int(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
  }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  // A size in file units that scales to between lo and hi pixels.
  double Px(const RandomCase& c, double lo, double hi) {
    // Dividing by the scale cancels the painter's multiplication. A draw of 40 with factor 2.7 at
    // scale 10 gives 10.8 units, which is 108 pixels again.
    return Real(lo, hi) * sizeFactor_ / c.scale;
  }

  // Out of seven equal chances two give discs, one a rectangle, one an "O", two a macro and one an
  // aperture that paints nothing. Lower bounds below zero bring in negative sizes.
  void MakeAperture(RandomCase& c) {
    switch (Int(0, 6)) {
      case 0:
      case 1:
        c.ap = {"C", {Px(c, -4, 60)}};
        break;
      case 2:
        // Braced lists are evaluated from left to right, which keeps the order of these draws
        // fixed; plain function arguments would not guarantee that.
        c.ap = {"R", {Px(c, -40, 40), Px(c, -40, 40)}};
        break;
      case 3:
        c.ap = {"O", {Px(c, -40, 40), Px(c, -40, 40)}};
        break;
      case 4:
      case 5: {
        c.ap = {"M", {}};
        const int64_t n = Int(1, 4);
        const double rots[] = {0, 45, 89, 89.5, 90, 91, 180, 270, -90, 450, Real(-720, 720)};
        for (int64_t i = 0; i < n; ++i) {
          if (Int(0, 1) == 0) {
            c.macro.push_back(
                {1, {double(Int(0, 1)), Px(c, -4, 40), Px(c, -25, 25), Px(c, -25, 25)}});
          } else {
            c.macro.push_back({21,
                               {1, Px(c, -40, 40), Px(c, -40, 40), Px(c, -25, 25), Px(c, -25, 25),
                                rots[Int(0, 10)]}});
          }
          if (Int(0, 9) == 0) {
            // Leaves a circle with 3 values or a centre line with 5, which both painters must
            // skip.
            c.macro.back().Modifiers.pop_back();  // too short: skipped
          }
        }
        break;
      }
      default:
        c.ap = {Int(0, 1) == 0 ? "P" : "C", {}};  // paints nothing
        break;
    }
  }

  std::mt19937_64 rng_;
  double sizeFactor_;
};

// About a quarter of the pixels start out white, so the comparison also sees black paint and
// pixels that should have been left alone. It has its own generator, so the raster depends only on
// the case.
Raster noisyRaster(const RandomCase& c) {
  Raster img = BlankRaster(c.w, c.h);
  std::mt19937_64 rng(c.noiseSeed);
  for (int64_t y = 0; y < c.h; ++y) {
    for (int64_t x = 0; x < c.w; ++x) {
      if (rng() % 4 == 0) {
        img.SetPixel(x, y, Raster::kWhite);
      }
    }
  }
  return img;
}

TEST(PainterIdentity, RandomFlashesAndStrokesMatchTheLiteralPainter) {
  // Apertures up to about 60 pixels across with strokes of any length, then
  // up to about 160 pixels across with short strokes.
  CaseMaker small(20261223, 1);
  CaseMaker large(987654321, 2.7);
  for (int n = 0; n < 4300; ++n) {
    const RandomCase c = n < 4000 ? small.Make() : large.Make();
    GerberFile file;
    if (!c.macro.empty()) {
      file.State.Macros["M"] = Macro{"M", c.macro};
    }
    // Both rasters start from the same noise, so a difference can only come from the painters.
    Raster got = noisyRaster(c);
    Raster want = noisyRaster(c);
    if (c.stroke) {
      file.drawLine(got, c.x1, c.y1, c.x2, c.y2, c.ap, c.scale, c.value);
      reference::drawLine(file, want, c.x1, c.y1, c.x2, c.y2, c.ap, c.scale, c.value);
    } else {
      file.drawAperture(got, c.x1, c.y1, c.ap, c.scale, c.value);
      reference::drawAperture(file, want, c.x1, c.y1, c.ap, c.scale, c.value);
    }
    const std::string diff = firstDifference(got, want);
    // Stops at the first mismatch; the case number and its description are what is needed to
    // reproduce it.
    ASSERT_TRUE(diff.empty()) << "case " << n << ": " << describe(c) << "\n" << diff;
  }
}

TEST(PainterIdentity, StrokesInEveryDirectionMatchTheLiteralPainter) {
  // Fans of strokes from inside, from a corner and from outside the raster,
  // with short and tall discs, a square, flat and upright rectangles.
  GerberFile file;
  const Aperture aps[] = {circle(1.3),    circle(3.3),    circle(0.25),  rect(0.9, 0.9),
                          rect(2.1, 0.4), rect(0.4, 3.1), rect(3.1, 3.9)};
  // On the raster of 61 by 41 pixels these are an inner point, the corner at the origin, and a
  // point outside it to the left and beyond the last row.
  const std::pair<int64_t, int64_t> origins[] = {{30, 20}, {0, 0}, {-25, 52}};
  for (const Aperture& ap : aps) {
    for (const auto& [ox, oy] : origins) {
      for (int a = 0; a < 72; ++a) {
        // Steps of 5 degrees cover the full circle, including the exact horizontal and vertical
        // directions, each with a stroke about 47 pixels long.
        const double angle = a * 5.0 * M_PI / 180.0;
        const auto x2 = ox + static_cast<int64_t>(std::lround(std::cos(angle) * 47));
        const auto y2 = oy + static_cast<int64_t>(std::lround(std::sin(angle) * 47));
        Raster got = BlankRaster(61, 41);
        Raster want = BlankRaster(61, 41);
        file.drawLine(got, ox, oy, x2, y2, ap, 10);
        reference::drawLine(file, want, ox, oy, x2, y2, ap, 10);
        const std::string diff = firstDifference(got, want);
        ASSERT_TRUE(diff.empty()) << ap.Type << " " << ap.Modifiers[0] << " from (" << ox << ","
                                  << oy << ") to (" << x2 << "," << y2 << "): " << diff;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bad input: huge, far, NaN and infinite values neither hang nor crash, and
// what lands in the raster is still exact.

TEST(BadInput, HugeAperturesCoverTheRaster) {
  GerberFile file;
  const double scale = 1000 / 25.4;
  struct Case {
    Aperture ap;
    int64_t x, y;
  };
  // Radii beyond the integer range saturate at kMax, about 9.22e18. The infinite disc has its
  // centre 2^62 away in both directions, a distance of about 6.5e18, so it still covers the
  // raster.
  const Case cases[] = {
      {circle(1e6), 20, 20},
      {circle(1e300), -5000, 7},
      {circle(kInf), -(int64_t{1} << 62), int64_t{1} << 62},
      {rect(1e6, 1e6), 20, 20},
      {rect(1e300, 1e300), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ap.Type + " " + std::to_string(c.ap.Modifiers[0]));
    Raster img = BlankRaster(40, 30);
    file.drawAperture(img, c.x, c.y, c.ap, scale);
    EXPECT_EQ(WhitePixels(img).size(), 40u * 30u);
  }
}

TEST(BadInput, NotANumberAndExtremeValuesPaintWhatTheSaturatedIntegersGive) {
  GerberFile file;
  // The circle's NaN offset counts as 0, but its offset of 1e300 saturates and moves it far
  // outside. The centre line has a NaN width, hence a half width of 0, and is empty.
  file.State.Macros["M"] = Macro{"M", {{1, {1, 0.5, kNaN, 1e300}}, {21, {1, kNaN, 1, 0, 0, 0}}}};
  struct Case {
    std::string name;
    Aperture ap;
    int64_t x, y;
    PixelSet want;
  };
  // NaN truncates to 0, which is one pixel for a disc but nothing for a rectangle. In the last two
  // rows centre plus size goes past the 64-bit limits, where wrapping round could bring a shape
  // back into view.
  const std::vector<Case> cases = {
      {"NaN diameter is radius 0", circle(kNaN), 5, 5, {{5, 5}}},
      {"-infinite diameter is nothing", circle(-kInf), 5, 5, {}},
      {"NaN rectangle side is empty", rect(kNaN, 1), 5, 5, {}},
      {"offset 1e300 moves the disc out, NaN centre line is empty", {"M", {}}, 5, 5, {}},
      {"centre at the 64-bit limits", circle(0.5), kMax, kMin, {}},
      {"rectangle at the 64-bit limits", rect(1, 1), kMin, kMax, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster img = BlankRaster(10, 10);
    file.drawAperture(img, c.x, c.y, c.ap, 10);
    EXPECT_EQ(WhitePixels(img), c.want);
  }
}

TEST(BadInput, DiscsBeyondSixtyFourBitSquaresStayExact) {
  // Radius 3e9, centre 3e9 - 5 columns left of the raster: row 10 (dy 0)
  // reaches column 5, every other row column 4 (the half-width is r - 1 for
  // 0 < |dy| < 77459).
  Raster img = BlankRaster(12, 20);
  gerber::drawCircle(img, -2999999995, 10, 3000000000);
  PixelSet want = Block(0, 0, 4, 19);
  want.insert({5, 10});
  EXPECT_EQ(WhitePixels(img), want);

  Raster all = BlankRaster(12, 20);
  // The centre is 2^63 away along both axes, farther than a radius of 2^63 - 1 can reach. The same
  // radius around the origin, below, covers everything.
  gerber::drawCircle(all, kMin, kMin, kMax);
  EXPECT_TRUE(WhitePixels(all).empty());
  gerber::drawCircle(all, 0, 0, kMax);
  EXPECT_EQ(WhitePixels(all).size(), 12u * 20u);
}

TEST(BadInput, StrokesAtTheSixtyFourBitLimitsFinish) {
  GerberFile file;
  Raster img = BlankRaster(50, 50);
  // kMax - kMin is 2^64 - 1, which overflows a signed 64-bit difference, and walking that many
  // steps one at a time would never end.
  file.drawLine(img, kMin, kMin, kMax, kMax, circle(0.6), 10);
  file.drawLine(img, kMax, 3, kMin, 3, rect(0.2, 0.2), 10);
  file.drawLine(img, 7, kMin, 7, kMax, circle(0.6), 10);
  file.drawLine(img, kMin, kMax, kMax, kMin, circle(1e300), 10);
  // Only the last stroke, with its saturated radius, is sure to fill the raster; the ones before
  // it are there to finish.
  EXPECT_EQ(WhitePixels(img).size(), 50u * 50u);
}

// Strokes of 10^9 steps and more, compared with the literal stamps that can
// reach the raster: the stamps are exact however far they are from the ends
// (at these distances t·dx is inexact, and whole columns are skipped).
TEST(BadInput, LongStrokesMatchTheirStampsNearTheRaster) {
  struct Case {
    int64_t x1, y1, x2, y2;
    Aperture ap;
  };
  // Horizontal in one direction, almost horizontal in the other, slanted, almost vertical, and
  // slanted from right to left, so both choices of the longer axis and both directions along it
  // occur.
  const Case cases[] = {
      {-500000000, 25, 500000000, 25, circle(0.6)},
      {500000000, 25, -500000000, 26, circle(0.6)},
      {-700000000, -300000011, 700000017, 300000003, circle(0.9)},
      {7, -1000000000, 9, 1000000000, rect(0.3, 0.5)},
      {3000000000, -2000000000, -3000000000, 2000000040, rect(0.5, 0.3)},
  };
  constexpr int64_t kW = 60;
  constexpr int64_t kH = 40;
  constexpr int64_t kMargin = 10;  // beyond every aperture's reach
  GerberFile file;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) +
                 "," + std::to_string(c.y2));
    Raster got = BlankRaster(kW, kH);
    file.drawLine(got, c.x1, c.y1, c.x2, c.y2, c.ap, 10);

    // Stamp indices where the stroke crosses the margin around the raster,
    // along its longer axis; the stamps outside them cannot reach the raster.
    const int64_t steps = reference::strokeSteps(c.x1, c.y1, c.x2, c.y2);
    // Using the longer axis keeps the divisor d far from zero, even for strokes that barely move
    // along the other one.
    const bool alongX = std::llabs(c.x2 - c.x1) >= std::llabs(c.y2 - c.y1);
    const double a = alongX ? double(c.x1) : double(c.y1);
    const double d = alongX ? double(c.x2 - c.x1) : double(c.y2 - c.y1);
    const double lo = -kMargin;
    const double hi = (alongX ? kW : kH) + kMargin;
    // Solves a + d·i / steps = lo for i. For the first case a = -5e8 and d = steps = 1e9, so i0 is
    // 499999990 and i1 is 500000070.
    const auto i0 = static_cast<int64_t>(double(steps) * (lo - a) / d);
    const auto i1 = static_cast<int64_t>(double(steps) * (hi - a) / d);
    // A stroke running towards smaller coordinates swaps i0 and i1, hence min and max. The 2 extra
    // stamps on each side absorb rounding, and the clamp keeps the indices on the stroke.
    const int64_t first = std::max<int64_t>(0, std::min(i0, i1) - 2);
    const int64_t last = std::min<int64_t>(steps, std::max(i0, i1) + 2);
    // Checks the assumption behind the shortcut: the first and last stamps must be ends of the
    // stroke or too far out to touch the raster, otherwise stamps that matter might have been left
    // out.
    for (int64_t i : {first, last}) {
      const auto [x, y] = reference::stampAt(c.x1, c.y1, c.x2, c.y2, i);
      ASSERT_TRUE(i == 0 || i == steps || x < -5 || x > kW + 5 || y < -5 || y > kH + 5)
          << "stamp " << i << " at (" << x << "," << y << ") is within reach";
    }
    Raster want = BlankRaster(kW, kH);
    reference::drawLineStamps(file, want, c.x1, c.y1, c.x2, c.y2, c.ap, 10, first, last);
    // Without this, two blank rasters would count as agreement.
    EXPECT_FALSE(WhitePixels(want).empty());
    EXPECT_EQ(firstDifference(got, want), "");
  }
}

TEST(BadInput, HugeDiscStrokeAcrossTheRasterFinishes) {
  GerberFile file;
  const double scale = 1000 / 25.4;
  Raster img = BlankRaster(400, 300);
  // The line y = x + 1000 passes close to the raster, and the disc's radius is about 19.7 million
  // pixels, so each pixel must end up white.
  file.drawLine(img, -1000000000, -999999000, 1000000000, 1000001000, circle(1e6), scale);
  EXPECT_EQ(WhitePixels(img).size(), 400u * 300u);
  // The same disc along a near-vertical line whose centre passes 100 columns
  // short of r to the left: its rim cuts every row near column 100.
  Raster rim = BlankRaster(400, 300);
  // Computed with the same truncation as the aperture's radius, so that the rim can be placed to
  // the pixel.
  const int64_t r = gerber::truncToPixel(scale * 1e6 * 0.5);
  // Halfway along, at y = 0, the centre is at x = -r + 100, which puts the rim at about column
  // 100.
  file.drawLine(rim, -r + 50, -1000000000, -r + 150, 1000000000, circle(1e6), scale);
  for (int64_t y = 0; y < 300; ++y) {
    int64_t edge = 0;
    // Each row must be one white run from the left, ending near column 100, with no white after
    // it; a gap or a stray span would show up here.
    while (edge < 400 && rim.IsWhite(edge, y)) {
      ++edge;
    }
    ASSERT_GT(edge, 90) << "row " << y;
    ASSERT_LT(edge, 110) << "row " << y;
    for (int64_t x = edge; x < 400; ++x) {
      ASSERT_FALSE(rim.IsWhite(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
