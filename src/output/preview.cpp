/*
 * Draws a stencil print and its predicted outcome as one RGB picture, a scaled map above a legend.
 * DrawPreview picks the part of the frame to show, reduces the opening and bead runs to per-pixel
 * tallies in frame orientation, then colours each map pixel from those tallies and the masks.
 * Mirroring for the bottom side happens only as pixels and rings are placed, so everything before
 * that works in unmirrored coordinates. All drawing goes through Canvas::Set, which clips, and the
 * finished image is moved out at the end.
 */
#include "output/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace output {
namespace {

using Colour = std::array<uint8_t, 3>;

// Taking a reference to an array of exactly three bytes makes a colour constant of another length
// a compile error.
Colour colour(const uint8_t (&c)[3]) {
  return {c[0], c[1], c[2]};
}

// Scales each channel to 55 %, rounding down: 200 becomes 2200 / 20 = 110. The product is computed
// as int, so it cannot overflow a byte before the division.
Colour darker(Colour c) {
  for (uint8_t& v : c) {
    v = static_cast<uint8_t>(v * 11 / 20);
  }
  return c;
}

// A 5 × 7 font of the capitals, digits and the few signs the legend uses;
// each glyph seven rows of five columns, '#' set.
struct Glyph {
  char Letter;
  std::array<std::string_view, 7> Rows;
};

// Text searches this table by letter, so the order is free. Every row string must have five
// characters, because Text indexes columns 0 to 4 unchecked. Adding a glyph means raising the
// array size too, or the initializer no longer compiles.
constexpr std::array<Glyph, 50> kFont = {{
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'<', {"   # ", "  #  ", " #   ", "#    ", " #   ", "  #  ", "   # "}},
    {'>', {" #   ", "  #  ", "   # ", "    #", "   # ", "  #  ", " #   "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
}};

constexpr int kScale = 2;                     // picture pixels per font pixel
// Five glyph columns plus one blank column, so 12 picture pixels per letter.
constexpr int kAdvance = 6 * kScale;          // per letter
// 14 pixels of glyph and 10 of spacing, 24 in all.
constexpr int kLineHeight = 7 * kScale + 10;  // per line of the legend
constexpr int kSwatch = 7 * kScale;           // a colour sample's side

// Owns the picture while it is drawn. Pixels are packed three bytes each, row after row without
// padding, which is the size the PNG encoder checks for.
class Canvas {
 public:
  Canvas(int64_t w, int64_t h, Colour fill) : img_{w, h, {}} {
    img_.Pixels.resize(static_cast<size_t>(w * h * 3));
    for (int64_t i = 0; i < w * h; ++i) {
      std::copy(fill.begin(), fill.end(), img_.Pixels.begin() + i * 3);
    }
  }

  // Silently ignores points outside the picture, so the shapes built on it may overlap the edges
  // or start at negative coordinates.
  void Set(int64_t x, int64_t y, Colour c) {
    if (x >= 0 && y >= 0 && x < img_.Width && y < img_.Height) {
      std::copy(c.begin(), c.end(), img_.Pixels.begin() + (y * img_.Width + x) * 3);
    }
  }

  // Covers [x, x + w) by [y, y + h); a width or height of zero or less draws nothing.
  void Box(int64_t x, int64_t y, int64_t w, int64_t h, Colour c) {
    for (int64_t v = y; v < y + h; ++v) {
      for (int64_t u = x; u < x + w; ++u) {
        Set(u, v, c);
      }
    }
  }

  // Paints the pixels whose distance from the centre is within 1.5 of r, a line about three pixels
  // wide. The scan reaches r + 2 so that the outer half of that line is not cut off: for r = 10 it
  // takes distances 8.5 to 11.5.
  void Ring(int64_t cx, int64_t cy, int64_t r, Colour c) {
    for (int64_t v = -r - 2; v <= r + 2; ++v) {
      for (int64_t u = -r - 2; u <= r + 2; ++u) {
        const double d = std::hypot(static_cast<double>(u), static_cast<double>(v));
        if (d >= static_cast<double>(r) - 1.5 && d <= static_cast<double>(r) + 1.5) {
          Set(cx + u, cy + v, c);
        }
      }
    }
  }

  // Returns the x after the text.
  int64_t Text(int64_t x, int64_t y, std::string_view text, Colour c) {
    // Lower case is drawn as capitals. A character without a glyph leaves a blank of the normal
    // width, so the returned x depends only on the text's length.
    for (char ch : text) {
      if (ch >= 'a' && ch <= 'z') {
        ch = static_cast<char>(ch - 'a' + 'A');
      }
      const auto* glyph =
          std::find_if(kFont.begin(), kFont.end(), [ch](const Glyph& g) { return g.Letter == ch; });
      if (glyph != kFont.end()) {
        for (int row = 0; row < 7; ++row) {
          for (int col = 0; col < 5; ++col) {
            if (glyph->Rows[static_cast<size_t>(row)][static_cast<size_t>(col)] == '#') {
              Box(x + col * kScale, y + row * kScale, kScale, kScale, c);
            }
          }
        }
      }
      x += kAdvance;
    }
    return x;
  }

  // Must be the last use of the canvas: the move empties Pixels but leaves Width and Height as
  // they were, so the bounds check in Set would no longer protect a later write.
  RgbImage Take() { return std::move(img_); }

 private:
  RgbImage img_;
};

// Uses six significant digits and drops trailing zeros: 0.120 gives "0.12" and 5.0 gives "5". The
// longest such text fits easily in the buffer.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The columns [x0, x1) of the frame that hold the board and wall (or, with
// no masks, the openings), and the rows likewise, with a margin.
struct Crop {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// Tries the masks first, then the openings, then the whole frame, moving on whenever a source has
// marked nothing. Mask cells, runs and raster pixels are taken to share one coordinate system.
Crop cropOf(const raster::Raster& paste, const stencil::BoardMasks* masks,
            const stencil::PrintPrediction& p) {
  // Starts inside out, with the low edges at the far side and the high edges at 0, so the first
  // cell taken sets all four. X1 <= X0 therefore means that nothing has been found yet.
  Crop c{paste.Width(), paste.Height(), 0, 0};
  auto take = [&c](int64_t x0, int64_t x1, int64_t y) {
    c.X0 = std::min(c.X0, x0);
    c.X1 = std::max(c.X1, x1);
    c.Y0 = std::min(c.Y0, y);
    c.Y1 = std::max(c.Y1, y + 1);
  };
  if (masks != nullptr) {
    for (int64_t y = 0; y < masks->Height; ++y) {
      const stencil::BoardMasks::Word* row = masks->Row(y);
      for (int64_t k = 0; k < masks->Stride; ++k) {
        // A zero word has no cell set, so empty stretches are skipped a word at a time.
        if (row[k] == 0) {
          continue;
        }
        // The last word of a row can reach past the mask's width, hence the min.
        for (int64_t x = k * stencil::BoardMasks::kCellsPerWord;
             x < std::min(masks->Width, (k + 1) * stencil::BoardMasks::kCellsPerWord); ++x) {
          if (stencil::BoardMasks::CellOf(row, x) != 0) {
            take(x, x + 1, y);
          }
        }
      }
    }
  }
  if (c.X1 <= c.X0) {
    // Runs of row y are those from RowStart[y] up to RowStart[y + 1], so the table has one entry
    // more than there are rows. Comparing y + 1 with the size also copes with an empty table.
    for (size_t y = 0; y + 1 < p.RowStart.size(); ++y) {
      for (int64_t i = p.RowStart[y]; i < p.RowStart[y + 1]; ++i) {
        take(p.Runs[static_cast<size_t>(i)].X0, p.Runs[static_cast<size_t>(i)].X1,
             static_cast<int64_t>(y));
      }
    }
  }
  if (c.X1 <= c.X0) {
    return {0, 0, paste.Width(), paste.Height()};
  }
  // Two millimetres in frame pixels: 40 at a pitch of 0.05 mm. The clamps below keep the widened
  // crop within the raster.
  const auto margin = static_cast<int64_t>(std::lround(2 / paste.Placement().PitchMM));
  c.X0 = std::max<int64_t>(0, c.X0 - margin);
  c.Y0 = std::max<int64_t>(0, c.Y0 - margin);
  c.X1 = std::min(paste.Width(), c.X1 + margin);
  c.Y1 = std::min(paste.Height(), c.Y1 + margin);
  return c;
}

// A scale bar of a round length near a sixth of the picture's width.
double barLength(double widthMM) {
  double best = 1;
  for (const double mm : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
    if (mm <= widthMM / 6) {
      best = mm;
    }
  }
  return best;
}

}  // namespace

// Needs a raster with at least one pixel and a positive pitch, since both are divided by. `masks`
// may be null: the whole crop then counts as sheet, with no wall or outline. Only the first nozzle
// of the prediction is drawn; with none, openings get one plain colour and the class counts are
// left out.
RgbImage DrawPreview(const raster::Raster& paste, const stencil::BoardMasks* masks,
                     const stencil::PrintPrediction& prediction, const PreviewFacts& facts) {
  const Crop crop = cropOf(paste, masks, prediction);
  const int64_t cw = crop.X1 - crop.X0;
  const int64_t ch = crop.Y1 - crop.Y0;
  // One factor for both axes keeps the proportions; the longer side of the crop becomes
  // kPreviewLongSide. It exceeds 1 for a small crop, and one frame pixel then spreads over several
  // preview pixels.
  const double scale =
      static_cast<double>(kPreviewLongSide) / static_cast<double>(std::max(cw, ch));
  const auto mapW = std::max<int64_t>(1, std::lround(static_cast<double>(cw) * scale));
  const auto mapH = std::max<int64_t>(1, std::lround(static_cast<double>(ch) * scale));
  const double pitch = paste.Placement().PitchMM;
  const bool coloured = !prediction.Nozzles.empty();

  // The preview columns a frame column range [x0, x1) covers (at least one).
  auto cols = [&](int64_t x0, int64_t x1) {
    // At scale 0.25, columns 10 to 11 from the crop's edge give floor(2.5) = 2 and floor(2.75) =
    // 2. Forcing b to at least a + 1 turns that into [2, 3), so a narrow opening does not vanish
    // from the map.
    auto a = static_cast<int64_t>(std::floor(static_cast<double>(x0 - crop.X0) * scale));
    auto b = static_cast<int64_t>(std::floor(static_cast<double>(x1 - crop.X0) * scale));
    a = std::clamp<int64_t>(a, 0, mapW - 1);
    b = std::clamp<int64_t>(std::max(b, a + 1), 1, mapW);
    return std::pair{a, b};
  };
  auto rows = [&](int64_t y) {
    auto a = static_cast<int64_t>(std::floor(static_cast<double>(y - crop.Y0) * scale));
    auto b = static_cast<int64_t>(std::floor(static_cast<double>(y + 1 - crop.Y0) * scale));
    a = std::clamp<int64_t>(a, 0, mapH - 1);
    b = std::clamp<int64_t>(std::max(b, a + 1), 1, mapH);
    return std::pair{a, b};
  };

  // Per preview pixel: the worst class of the openings in it (-1: none),
  // and how many of its frame pixels are opening, and covered by beads.
  const auto cells = static_cast<size_t>(mapW * mapH);
  std::vector<int8_t> cls(cells, -1);
  std::vector<uint32_t> open(cells, 0);
  std::vector<uint32_t> covered(cells, 0);
  auto mark = [&](const std::vector<stencil::OpeningRun>& runs, const std::vector<int64_t>& start,
                  bool isCovered) {
    // The second condition stops at the end of the row table, so a table shorter than the crop
    // leaves the remaining rows unmarked.
    for (int64_t y = crop.Y0; y < crop.Y1 && static_cast<size_t>(y) + 1 < start.size(); ++y) {
      const auto [r0, r1] = rows(y);
      for (int64_t i = start[static_cast<size_t>(y)]; i < start[static_cast<size_t>(y) + 1]; ++i) {
        const stencil::OpeningRun& run = runs[static_cast<size_t>(i)];
        const auto [c0, c1] = cols(std::max(run.X0, crop.X0), std::min(run.X1, crop.X1));
        const int8_t k = coloured ? static_cast<int8_t>(stencil::KeptClass(
                                        prediction.Nozzles[0], static_cast<size_t>(run.Opening)))
                                  : int8_t{0};
        for (int64_t v = r0; v < r1; ++v) {
          for (int64_t u = c0; u < c1; ++u) {
            const auto at = static_cast<size_t>(v * mapW + u);
            if (isCovered) {
              // Each run adds one per frame row to every preview pixel it touches, however many of
              // its columns fall there. Openings and beads are tallied by the same rule, which is
              // what makes the two counts comparable.
              ++covered[at];
            } else {
              ++open[at];
              // Classes rise from 0, kept, to 3, merged, so the maximum is the worst, and any
              // class beats the initial -1. Without a nozzle check, 0 merely marks that an opening
              // is present.
              cls[at] = std::max(cls[at], k);
            }
          }
        }
      }
    }
  };
  mark(prediction.Runs, prediction.RowStart, false);
  if (coloured) {
    mark(prediction.Covered, prediction.CoveredRowStart, true);
  }

  // The legend below the map.
  constexpr int64_t kPad = 16;
  // Heading, two lines of samples and the scale bar. Without a nozzle check the samples take one
  // line and the last one stays blank.
  constexpr int64_t kLegendLines = 4;
  const int64_t legendW = 100 * kAdvance + 2 * kPad;
  // A narrow map still gets a picture wide enough for 100 letters of legend, 1232 pixels with the
  // padding.
  const int64_t width = std::max(mapW + 2 * kPad, legendW);
  const int64_t height = mapH + 2 * kPad + kLegendLines * kLineHeight + kPad;
  Canvas canvas(width, height, colour(PreviewColours::Outside));

  // The map: the base from the masks at each preview pixel's centre.
  auto base = [&](int64_t u, int64_t v) -> uint8_t {
    if (masks == nullptr) {
      return stencil::BoardMasks::kBoard;
    }
    // Adding 0.5 samples the middle of the preview pixel: at scale 0.25, u = 3 reads the frame
    // column 3.5 / 0.25 = 14 past the crop's left edge.
    const auto x = crop.X0 + static_cast<int64_t>((static_cast<double>(u) + 0.5) / scale);
    const auto y = crop.Y0 + static_cast<int64_t>((static_cast<double>(v) + 0.5) / scale);
    if (x < 0 || y < 0 || x >= masks->Width || y >= masks->Height) {
      return 0;
    }
    return masks->Cell(x, y);
  };
  // Indexed by the class KeptClass returns, as is `counts` below; the order must match it.
  const Colour classColour[4] = {colour(PreviewColours::Kept), colour(PreviewColours::Reduced),
                                 colour(PreviewColours::Lost), colour(PreviewColours::Merged)};
  std::vector<uint8_t> baseRow(static_cast<size_t>(mapW));
  // Three rows of samples slide down the map, so the outline test can look above and below without
  // sampling any pixel twice. The zeros here, and those put in nextRow after the last row, make
  // the map's top and bottom edges count as outside the board.
  std::vector<uint8_t> prevRow(static_cast<size_t>(mapW), 0);
  std::vector<uint8_t> nextRow(static_cast<size_t>(mapW));
  for (int64_t u = 0; u < mapW; ++u) {
    baseRow[static_cast<size_t>(u)] = base(u, 0);
  }
  for (int64_t v = 0; v < mapH; ++v) {
    for (int64_t u = 0; u < mapW; ++u) {
      nextRow[static_cast<size_t>(u)] = v + 1 < mapH ? base(u, v + 1) : 0;
    }
    for (int64_t u = 0; u < mapW; ++u) {
      const auto at = static_cast<size_t>(v * mapW + u);
      const uint8_t cell = baseRow[static_cast<size_t>(u)];
      const bool board = (cell & stencil::BoardMasks::kBoard) != 0;
      Colour c = colour(PreviewColours::Outside);
      // The order of the tests sets what hides what: openings cover the outline, the outline
      // covers the wall, and the wall covers the sheet.
      if (cls[at] >= 0) {
        c = coloured ? classColour[cls[at]] : colour(PreviewColours::Opening);
        // Darkens when beads cover more than half of the opening tally: 3 of 4 does, 2 of 4 does
        // not. The doubling avoids a division.
        if (2 * covered[at] > open[at]) {
          c = darker(c);
        }
      } else if (masks != nullptr && board &&
                 (u == 0 || u + 1 == mapW ||
                  (baseRow[static_cast<size_t>(u - 1)] & stencil::BoardMasks::kBoard) == 0 ||
                  (baseRow[static_cast<size_t>(u + 1)] & stencil::BoardMasks::kBoard) == 0 ||
                  (prevRow[static_cast<size_t>(u)] & stencil::BoardMasks::kBoard) == 0 ||
                  (nextRow[static_cast<size_t>(u)] & stencil::BoardMasks::kBoard) == 0)) {
        c = colour(PreviewColours::Outline);
      } else if ((cell & stencil::BoardMasks::kWall) != 0) {
        c = colour(PreviewColours::Wall);
      } else if (board) {
        c = colour(PreviewColours::Sheet);
      }
      // Mirrors left to right for the bottom side: in a map 100 wide, column 0 lands at 99. The
      // tallies and masks are still read at the unmirrored u.
      const int64_t x = facts.Bottom ? mapW - 1 - u : u;
      canvas.Set(kPad + x, kPad + v, c);
    }
    // The current row becomes the previous one and the next becomes current. The buffer left in
    // nextRow holds stale samples, which the next pass overwrites.
    std::swap(prevRow, baseRow);
    std::swap(baseRow, nextRow);
  }
  // Rings where openings merge or close.
  int64_t counts[4] = {0, 0, 0, 0};
  if (coloured) {
    for (size_t o = 0; o < prediction.Openings.size(); ++o) {
      // Every opening is counted for the legend, including those outside the crop; the rings are
      // added after the map so that it cannot paint over them.
      const int k = stencil::KeptClass(prediction.Nozzles[0], o);
      ++counts[k];
      if (k == 3) {
        const stencil::OpeningSite& s = prediction.Openings[o];
        auto u = static_cast<int64_t>((s.CentreX - static_cast<double>(crop.X0)) * scale);
        const auto v = static_cast<int64_t>((s.CentreY - static_cast<double>(crop.Y0)) * scale);
        if (facts.Bottom) {
          // Must mirror exactly as the map pixels do, or the rings would sit on the wrong
          // openings.
          u = mapW - 1 - u;
        }
        canvas.Ring(kPad + u, kPad + v, 10, colour(PreviewColours::Merged));
      }
    }
  }

  // The legend.
  const Colour ink = colour(PreviewColours::Text);
  int64_t y = mapH + 2 * kPad;
  std::string head = std::string(facts.Bottom ? "BOTTOM" : "TOP") +
                     " SIDE, SEEN FROM ABOVE AS PRINTED.  SHEET " + number(facts.SheetMM) + " MM";
  if (facts.WallHeightMM > 0) {
    head += ", WALL " + number(facts.WallHeightMM) + " MM";
  }
  head +=
      coloured ? ", NOZZLE " + number(prediction.Nozzles[0].NozzleMM) + " MM" : ", NO NOZZLE CHECK";
  head += ".  " + std::to_string(prediction.Openings.size()) + " OPENINGS";
  canvas.Text(kPad, y, head, ink);
  y += kLineHeight;
  // Draws at the current y, captured by reference, so advancing y moves the samples that follow.
  // Returns where the next sample starts, three letter widths after the label.
  auto swatch = [&](int64_t x, Colour c, const std::string& label) {
    canvas.Box(x, y, kSwatch, kSwatch, c);
    return canvas.Text(x + kSwatch + 8, y, label, ink) + 3 * kAdvance;
  };
  int64_t x = kPad;
  if (coloured) {
    x = swatch(x, classColour[0], "KEPT 90 % OR MORE (" + std::to_string(counts[0]) + ")");
    x = swatch(x, classColour[1], "70-90 % (" + std::to_string(counts[1]) + ")");
    x = swatch(x, classColour[2], "UNDER 70 % (" + std::to_string(counts[2]) + ")");
    // The sample for this class is a ring, as on the map, so it is drawn directly instead of
    // through swatch.
    canvas.Ring(x + kSwatch / 2, y + kSwatch / 2, kSwatch / 2, classColour[3]);
    canvas.Text(x + kSwatch + 8, y, "MERGES OR CLOSES (" + std::to_string(counts[3]) + ")", ink);
    y += kLineHeight;
    // Starts again at the left edge on the second line; the sheet, wall and outline samples
    // continue from here.
    x = swatch(kPad, darker(classColour[2]), "DARKER: COVERED BY THE BEADS");
  } else {
    x = swatch(x, colour(PreviewColours::Opening), "OPENING");
  }
  x = swatch(x, colour(PreviewColours::Sheet), "SHEET");
  if (masks != nullptr) {
    x = swatch(x, colour(PreviewColours::Wall), "WALL");
    swatch(x, colour(PreviewColours::Outline), "BOARD OUTLINE");
  }
  y += kLineHeight;
  // The scale bar.
  const double bar = barLength(static_cast<double>(cw) * pitch);
  // Millimetres to frame pixels to preview pixels: 10 mm at a pitch of 0.05 mm and scale 0.25 is
  // 200 frame pixels, so 50 here.
  const auto barPx = static_cast<int64_t>(std::lround(bar / pitch * scale));
  // The bar is 6 high and starts 4 down, which centres it between the 14-pixel end marks.
  canvas.Box(kPad, y + 4, barPx, 6, ink);
  canvas.Box(kPad, y, 2, 14, ink);
  canvas.Box(kPad + barPx - 2, y, 2, 14, ink);
  canvas.Text(kPad + barPx + 12, y, number(bar) + " MM", ink);
  return canvas.Take();
}

}  // namespace output
