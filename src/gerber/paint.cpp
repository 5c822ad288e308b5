// Aperture painting: flashes, strokes and discs.
//
// Every shape is painted as row spans clipped to the raster before any loop,
// so the work depends on the painted area inside the raster and never on how
// far a shape reaches outside it. Pixel arithmetic runs in 128 bits and is
// clamped only where it meets the raster, so positions and sizes anywhere in
// the 64-bit range paint exactly the pixels the shape defines.
#include "gerber/paint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gerber/model.h"

namespace gerber {

namespace {

using plain::Shape;
using plain::Wide;
__extension__ using UWide = unsigned __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// A stroke between ends near the 64-bit limits can measure 2^63 steps or more;
// it takes this many, so that the last stamp index still has a successor.
constexpr int64_t kMaxSteps = kInt64Max - 1;

// Discs up to this radius have r² < 2^53 and take a 64-bit path.
constexpr int64_t kMaxSmallRadius = int64_t{1} << 26;

// Shapes of fewer rows are stroked stamp by stamp.
constexpr int64_t kMaxStampedRows = 24;

// Discs up to this radius take their row half-widths from a table.
constexpr int64_t kMaxTableRadius = int64_t{1} << 16;

Wide wideAbs(Wide v) {
  return v < 0 ? -v : v;
}

int64_t clampToInt64(Wide v) {
  if (v > kInt64Max) {
    return kInt64Max;
  }
  if (v < kInt64Min) {
    return kInt64Min;
  }
  return static_cast<int64_t>(v);
}

// floor(sqrt(n)).
uint64_t isqrt(UWide n) {
  if (n == 0) {
    return 0;
  }
  // The double estimate is within a few units in the last place; one Newton
  // step brings large values within one of the root, the loops finish it.
  UWide s = static_cast<UWide>(std::sqrt(static_cast<double>(n)));
  if (s == 0) {
    s = 1;
  }
  if (n > (UWide{1} << 100)) {
    s = (s + n / s) / 2;
  }
  while (s * s > n) {
    --s;
  }
  while ((s + 1) * (s + 1) <= n) {
    ++s;
  }
  return static_cast<uint64_t>(s);
}

int64_t halfWidth(int64_t r, Wide dy) {
  const Wide ady = wideAbs(dy);
  if (r < 0 || ady > r) {
    return -1;
  }
  if (r <= kMaxSmallRadius) {
    // r² - dy² < 2^53 is exact as a double, whose square root is correctly
    // rounded: its truncation is off by at most one.
    const auto a = static_cast<int64_t>(ady);
    const int64_t n = (r - a) * (r + a);
    auto d = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    if (d * d > n) {
      --d;
    } else if ((d + 1) * (d + 1) <= n) {
      ++d;
    }
    return d;
  }
  // r² - dy² as (r - |dy|)(r + |dy|): both factors lie in [0, 2r].
  const UWide n = static_cast<UWide>(r - ady) * static_cast<UWide>(r + ady);
  return static_cast<int64_t>(isqrt(n));
}

// Paints columns x0 ≤ col ≤ x1 of row y.
void paintSpan(Raster& img, Wide y, Wide x0, Wide x1, uint8_t value) {
  if (y < 0 || y >= img.Height() || x1 < 0 || x0 >= img.Width() || x0 > x1) {
    return;
  }
  img.FillSpan(static_cast<int64_t>(y), clampToInt64(std::max<Wide>(x0, 0)),
               clampToInt64(std::min<Wide>(x1 + 1, img.Width())), value);
}

Shape disc(int64_t radius, Wide offsetX, Wide offsetY) {
  Shape s;
  s.IsDisc = true;
  s.Radius = radius;
  s.OffsetX = offsetX;
  s.OffsetY = offsetY;
  return s;
}

// The rectangle from (cx - halfW, cy - halfH) to (cx + halfW, cy + halfH),
// normalised: a negative half gives the same rectangle as its magnitude.
Shape rectangle(Wide halfW, Wide halfH, Wide offsetX, Wide offsetY) {
  Shape s;
  s.IsDisc = false;
  s.HalfW = wideAbs(halfW);
  s.HalfH = wideAbs(halfH);
  s.OffsetX = offsetX;
  s.OffsetY = offsetY;
  return s;
}

bool paintsNothing(const Shape& s) {
  return s.IsDisc ? s.Radius < 0 : (s.HalfW == 0 || s.HalfH == 0);
}

void addShape(plain::Shapes& shapes, const Shape& s) {
  if (!paintsNothing(s)) {
    shapes.push_back(s);
  }
}

void addMacroShapes(plain::Shapes& shapes, const std::vector<MacroPrimitive>& primitives,
                    double scale) {
  for (const MacroPrimitive& p : primitives) {
    const std::vector<double>& pm = p.Modifiers;
    if (p.Code == 1 && pm.size() >= 4) {
      // Circle: exposure, diameter, centre X, centre Y. Exposure is ignored.
      const double dia = pm[1];
      const double cx = pm[2];
      const double cy = pm[3];
      addShape(shapes, disc(truncToPixel(dia * scale * 0.5), truncToPixel(cx * scale),
                            -Wide{truncToPixel(cy * scale)}));
    } else if (p.Code == 21 && pm.size() >= 6) {
      // Centre line: exposure, width, height, centre X, centre Y, rotation.
      // Only quarter turns to 90 or 270 degrees are honoured, by exchanging
      // width and height; the centre offset is never rotated.
      double width = pm[1];
      double height = pm[2];
      const double cx = pm[3];
      const double cy = pm[4];
      double rot = std::fmod(pm[5], 360.0);
      if (rot < 0) {
        rot += 360.0;
      }
      if (std::fabs(rot - 90.0) < 1.0 || std::fabs(rot - 270.0) < 1.0) {
        std::swap(width, height);
      }
      const int64_t w = truncToPixel(width * scale);
      const int64_t h = truncToPixel(height * scale);
      addShape(shapes,
               rectangle(w / 2, h / 2, truncToPixel(cx * scale), -Wide{truncToPixel(cy * scale)}));
    }
  }
}

// The primitives an aperture paints: a standard circle, rectangle or obround,
// or the circles and centre lines of the macro its type names.
plain::Shapes apertureShapes(const Aperture& ap, double scale,
                             const std::unordered_map<std::string, Macro>& macros) {
  if (ap.Type == "C" || ap.Type == "R" || ap.Type == "O") {
    return plain::StandardShapes(ap, scale);
  }
  plain::Shapes shapes;
  const auto found = macros.find(ap.Type);
  if (found != macros.end()) {
    addMacroShapes(shapes, found->second.Primitives, scale);
  }
  return shapes;
}

// Paints shape `s` for the stamp point (x, y). `halfWidths`, when given,
// holds a disc's half-width for every row offset 0 … r.
void paintShape(Raster& img, int64_t x, int64_t y, const Shape& s, uint8_t value,
                const std::vector<int64_t>* halfWidths = nullptr) {
  const Wide cx = Wide{x} + s.OffsetX;
  const Wide cy = Wide{y} + s.OffsetY;
  const Wide top = std::max<Wide>(cy + s.TopRow(), 0);
  const Wide bottom = std::min<Wide>(cy + s.BottomRow(), Wide{img.Height()} - 1);
  for (Wide row = top; row <= bottom; ++row) {
    if (s.IsDisc) {
      const int64_t hw = halfWidths != nullptr
                             ? (*halfWidths)[static_cast<size_t>(wideAbs(row - cy))]
                             : halfWidth(s.Radius, row - cy);
      paintSpan(img, row, cx - hw, cx + hw, value);
    } else {
      paintSpan(img, row, cx - s.HalfW, cx + s.HalfW - 1, value);
    }
  }
}

// The stamp points of a stroke: for i = 0 … steps, (trunc(x1 + t·dx),
// trunc(y1 + t·dy)) with t = i / steps. They are addressed by k in column
// order: k = i when dx ≥ 0, k = steps - i otherwise. Each coordinate is a
// monotone function of i (every floating-point step is monotone), so the
// columns never decrease along k and the rows change in one direction only.
struct Stamps {
  double X1 = 0, Y1 = 0, Dx = 0, Dy = 0;
  int64_t Steps = 0;
  bool Reversed = false;

  int64_t Last() const { return Steps; }
  double T(int64_t k) const {
    const int64_t i = Reversed ? Steps - k : k;
    return static_cast<double>(i) / static_cast<double>(Steps);
  }
  int64_t X(int64_t k) const { return truncToPixel(X1 + T(k) * Dx); }
  int64_t Y(int64_t k) const { return truncToPixel(Y1 + T(k) * Dy); }
  void At(int64_t k, int64_t& x, int64_t& y) const {
    const double t = T(k);
    x = truncToPixel(X1 + t * Dx);
    y = truncToPixel(Y1 + t * Dy);
  }
};

// The smallest k in [lo, hi] for which pred holds, or hi + 1; pred must be
// false up to some k and true from there on.
template <typename Pred>
int64_t firstTrue(int64_t lo, int64_t hi, Pred pred) {
  int64_t count = hi - lo + 1;
  while (count > 0) {
    const int64_t half = count / 2;
    if (pred(lo + half)) {
      count = half;
    } else {
      lo += half + 1;
      count -= half + 1;
    }
  }
  return lo;
}

// firstTrue(from, hi, pred) when the answer is expected near `from`: probes
// from + 1, + 2, + 4, … before bisecting, so it costs O(log distance).
template <typename Pred>
int64_t gallopForward(int64_t from, int64_t hi, Pred pred) {
  if (from > hi || pred(from)) {
    return from;
  }
  int64_t known = from;  // pred(known) is false
  int64_t step = 1;
  while (true) {
    const int64_t probe = hi - known > step ? known + step : hi;
    if (pred(probe)) {
      return firstTrue(known + 1, probe, pred);
    }
    if (probe == hi) {
      return hi + 1;
    }
    known = probe;
    step = step < (int64_t{1} << 61) ? step * 2 : step;
  }
}

// firstTrue(lo, to, pred) given pred(to), when the answer is expected near
// `to`: probes downward in doubling steps before bisecting.
template <typename Pred>
int64_t gallopBackward(int64_t lo, int64_t to, Pred pred) {
  int64_t known = to;  // pred(known) is true
  int64_t step = 1;
  while (known > lo) {
    const int64_t probe = known - lo > step ? known - step : lo;
    if (!pred(probe)) {
      return firstTrue(probe + 1, known, pred);
    }
    known = probe;
    step = step < (int64_t{1} << 61) ? step * 2 : step;
  }
  return lo;
}

// Strokes one primitive along the stamps: paints, row by row, the union of the
// primitive's spans over every stamp.
//
// For a raster row the stamps that touch it form one contiguous range of k
// (rows are monotone along k). Within it, the distance from the row to the
// stamp centres falls and then rises, and a primitive's span only narrows as
// that distance grows, so around a stamp p nearest the row (the peak) the
// spans' right ends never increase going left from p and their left ends never
// decrease going right. Each side is then one merge of intervals sorted by
// one end, which stops as soon as nothing further can add a pixel inside the
// raster. Shapes of few rows skip all this and are stamped one by one.
class StrokePainter {
 public:
  StrokePainter(Raster& img, const Stamps& st, const Shape& s, uint8_t value)
      : img_(img), st_(st), s_(s), value_(value) {
    if (s_.IsDisc && s_.Radius <= kMaxTableRadius) {
      // Half-widths by row offset, each the largest d with d² + o² ≤ r².
      const int64_t r = s_.Radius;
      table_.resize(static_cast<size_t>(r) + 1);
      int64_t d = r;
      for (int64_t o = 0; o <= r; ++o) {
        while (d * d + o * o > r * r) {
          --d;
        }
        table_[static_cast<size_t>(o)] = d;
      }
    }
    const bool rowsGrow = st_.Y(st_.Last()) >= st_.Y(0);
    rowSign_ = rowsGrow ? 1 : -1;
  }

  void Paint() {
    const int64_t width = img_.Width();
    // Only stamps whose widest span can reach a raster column matter.
    const Wide minCx = -s_.MaxColumn();
    const Wide maxCx = Wide{width} - 1 - s_.MinColumn();
    const int64_t first = firstTrue(0, st_.Last(), [&](int64_t k) { return Cx(k) >= minCx; });
    const int64_t last = firstTrue(first, st_.Last(), [&](int64_t k) { return Cx(k) > maxCx; }) - 1;
    if (first > last) {
      return;
    }
    if (s_.BottomRow() - s_.TopRow() < kMaxStampedRows) {
      PaintStamps(first, last);
      return;
    }
    const Wide cyA = Cy(first);
    const Wide cyB = Cy(last);
    const Wide top = std::max<Wide>(std::min(cyA, cyB) + s_.TopRow(), 0);
    const Wide bottom =
        std::min<Wide>(std::max(cyA, cyB) + s_.BottomRow(), Wide{img_.Height()} - 1);
    // Rows are visited in the order in which the stamps reach them, so the
    // touching range and the peak only ever move forward along k.
    Cursor cursor{first, first, first};
    if (rowSign_ > 0) {
      for (Wide row = top; row <= bottom; ++row) {
        PaintRow(row, last, cursor);
      }
    } else {
      for (Wide row = bottom; row >= top; --row) {
        PaintRow(row, last, cursor);
      }
    }
  }

 private:
  // A short shape is cheapest stamped one by one, its few spans each time.
  // Only the stamps that can reach a raster row are visited: their centre
  // rows are monotone along k, so they form one range within [first, last].
  void PaintStamps(int64_t first, int64_t last) {
    const Wide minCy = -s_.BottomRow();
    const Wide maxCy = Wide{img_.Height()} - 1 - s_.TopRow();
    const Wide keyLo = rowSign_ > 0 ? minCy : -maxCy;
    const Wide keyHi = rowSign_ > 0 ? maxCy : -minCy;
    const int64_t lo = firstTrue(first, last, [&](int64_t k) { return Key(k) >= keyLo; });
    const int64_t hi = firstTrue(lo, last, [&](int64_t k) { return Key(k) > keyHi; }) - 1;
    for (int64_t k = lo; k <= hi; ++k) {
      paintShape(img_, st_.X(k), st_.Y(k), s_, value_, table_.empty() ? nullptr : &table_);
    }
  }

  Wide Cx(int64_t k) const { return Wide{st_.X(k)} + s_.OffsetX; }
  Wide Cy(int64_t k) const { return Wide{st_.Y(k)} + s_.OffsetY; }
  // The centre row in an order that never decreases along k.
  Wide Key(int64_t k) const { return rowSign_ * Cy(k); }

  // Half-width of the span at row offset o from the centre (|o| within reach).
  Wide Reach(Wide o) const {
    if (!s_.IsDisc) {
      return 0;
    }
    const Wide ao = wideAbs(o);
    if (!table_.empty()) {
      return table_[static_cast<size_t>(ao)];
    }
    return halfWidth(s_.Radius, ao);
  }
  // The inclusive span of stamp k on `row`.
  // The span of stamp k on `row`, inclusive, with its centre column.
  struct StampSpan {
    Wide Cx, Left, Right;
  };
  StampSpan Span(int64_t k, Wide row) const {
    int64_t x = 0;
    int64_t y = 0;
    st_.At(k, x, y);
    const Wide cx = Wide{x} + s_.OffsetX;
    if (s_.IsDisc) {
      const Wide hw = Reach(row - (Wide{y} + s_.OffsetY));
      return {cx, cx - hw, cx + hw};
    }
    return {cx, cx - s_.HalfW, cx + s_.HalfW - 1};
  }

  // Where the previous row's searches ended; each only moves forward.
  struct Cursor {
    int64_t Lo, HiEnd, Above;
  };

  void PaintRow(Wide row, int64_t last, Cursor& cursor) {
    const int64_t width = img_.Width();
    // Stamps touching the row: centre rows in [row - bottom, row - top].
    const Wide lowCy = row - s_.BottomRow();
    const Wide highCy = row - s_.TopRow();
    const Wide keyLo = rowSign_ > 0 ? lowCy : -highCy;
    const Wide keyHi = rowSign_ > 0 ? highCy : -lowCy;
    const int64_t lo = gallopForward(cursor.Lo, last, [&](int64_t k) { return Key(k) >= keyLo; });
    const int64_t hiEnd =
        gallopForward(std::max(cursor.HiEnd, lo), last, [&](int64_t k) { return Key(k) > keyHi; });
    cursor.Lo = lo;
    cursor.HiEnd = hiEnd;
    const int64_t hi = hiEnd - 1;
    if (lo > hi) {
      return;
    }
    // The peak: stamps whose centre row is nearest the row (one key value, or
    // two at the same distance on either side), and among them the first one
    // at or right of column 0.
    const Wide keyRow = rowSign_ * row;
    const int64_t above = std::min(
        gallopForward(std::max(cursor.Above, lo), hi, [&](int64_t k) { return Key(k) >= keyRow; }),
        hi + 1);
    cursor.Above = above;
    int64_t plateauLo = above;
    int64_t plateauHi = above - 1;
    const Wide distAbove = above <= hi ? Key(above) - keyRow : -1;
    const Wide distBelow = above > lo ? keyRow - Key(above - 1) : -1;
    if (distAbove >= 0 && (distBelow < 0 || distAbove <= distBelow)) {
      const Wide key = Key(above);
      plateauHi = gallopForward(above, hi, [&](int64_t k) { return Key(k) > key; }) - 1;
    }
    if (distBelow >= 0 && (distAbove < 0 || distBelow <= distAbove)) {
      const Wide key = Key(above - 1);
      plateauLo = gallopBackward(lo, above - 1, [&](int64_t k) { return Key(k) >= key; });
      plateauHi = std::max(plateauHi, above - 1);
    }
    int64_t p = firstTrue(plateauLo, plateauHi, [&](int64_t k) { return Cx(k) >= 0; });
    p = std::min(p, plateauHi);

    const StampSpan peak = Span(p, row);

    // Left of the peak: right ends never increase as k falls.
    {
      Wide a = peak.Left;
      Wide b = peak.Right;
      const Wide lowestCx = Cx(lo);
      Wide lastCx = peak.Cx;
      int64_t k = p - 1;
      while (k >= lo && a > 0) {
        const StampSpan sp = Span(k, row);
        if (sp.Cx == lastCx) {
          // Stamps in the column just merged, further out, hold narrower spans.
          k = gallopBackward(lo, k, [&](int64_t j) { return Cx(j) >= lastCx; }) - 1;
          continue;
        }
        lastCx = sp.Cx;
        if (sp.Right < 0) {
          break;  // this span and all further ones end left of the raster
        }
        if (sp.Right >= a - 1) {
          a = std::min(a, sp.Left);
        } else {
          paintSpan(img_, row, a, b, value_);
          a = sp.Left;
          b = sp.Right;
        }
        // Every further span lies within [lowestCx + this span's left offset, right].
        if (a <= lowestCx + (sp.Left - sp.Cx)) {
          break;
        }
        --k;
      }
      paintSpan(img_, row, a, b, value_);
    }
    // Right of the peak: left ends never decrease as k rises.
    {
      Wide a = peak.Left;
      Wide b = peak.Right;
      const Wide highestCx = Cx(hi);
      Wide lastCx = peak.Cx;
      int64_t k = p + 1;
      while (k <= hi && b < Wide{width} - 1) {
        const StampSpan sp = Span(k, row);
        if (sp.Cx == lastCx) {
          k = gallopForward(k, hi, [&](int64_t j) { return Cx(j) > lastCx; });
          continue;
        }
        lastCx = sp.Cx;
        if (sp.Left >= width) {
          break;  // this span and all further ones start right of the raster
        }
        if (sp.Left <= b + 1) {
          b = std::max(b, sp.Right);
        } else {
          paintSpan(img_, row, a, b, value_);
          a = sp.Left;
          b = sp.Right;
        }
        if (b >= highestCx + (sp.Right - sp.Cx)) {
          break;
        }
        ++k;
      }
      paintSpan(img_, row, a, b, value_);
    }
  }

  Raster& img_;
  const Stamps& st_;
  const Shape& s_;
  uint8_t value_;
  int rowSign_ = 1;
  std::vector<int64_t> table_;
};

}  // namespace

int64_t truncToPixel(double v) {
  if (std::isnan(v)) {
    return 0;
  }
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v >= kTwo63) {
    return kInt64Max;
  }
  if (v <= -kTwo63) {
    return kInt64Min;
  }
  return static_cast<int64_t>(v);
}

int64_t discHalfWidth(int64_t r, int64_t dy) {
  return halfWidth(r, dy);
}

void drawCircle(Raster& img, int64_t x0, int64_t y0, int64_t r, uint8_t value) {
  if (r < 0 || img.Empty()) {
    return;
  }
  paintShape(img, x0, y0, disc(r, 0, 0), value);
}

namespace plain {

Shapes StandardShapes(const Aperture& ap, double scale) {
  Shapes shapes;
  const std::vector<double>& m = ap.Modifiers;
  if (ap.Type == "C") {
    if (!m.empty()) {
      addShape(shapes, disc(truncToPixel(scale * m[0] * 0.5), 0, 0));
    }
  } else if (ap.Type == "R" || ap.Type == "O") {
    // An obround is painted as its bounding rectangle.
    if (m.size() >= 2) {
      const int64_t w = truncToPixel(m[0] * scale);
      const int64_t h = truncToPixel(m[1] * scale);
      addShape(shapes, rectangle(w / 2, h / 2, 0, 0));
    }
  }
  return shapes;
}

Shapes MacroShapes(const std::vector<MacroPrimitive>& primitives, double scale) {
  Shapes shapes;
  addMacroShapes(shapes, primitives, scale);
  return shapes;
}

void Flash(Raster& img, int64_t x, int64_t y, const Shapes& shapes, uint8_t value) {
  if (img.Empty()) {
    return;
  }
  for (const Shape& s : shapes) {
    paintShape(img, x, y, s, value);
  }
}

void Stroke(Raster& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Shapes& shapes,
            uint8_t value) {
  if (img.Empty() || shapes.empty()) {
    return;
  }
  const auto dx = static_cast<double>(Wide{x2} - x1);
  const auto dy = static_cast<double>(Wide{y2} - y1);
  const double dist = std::sqrt(dx * dx + dy * dy);
  const int64_t steps = std::min(truncToPixel(dist), kMaxSteps);
  if (steps == 0) {
    Flash(img, x1, y1, shapes, value);
    return;
  }
  Stamps st;
  st.X1 = static_cast<double>(x1);
  st.Y1 = static_cast<double>(y1);
  st.Dx = dx;
  st.Dy = dy;
  st.Steps = steps;
  st.Reversed = dx < 0;
  for (const Shape& s : shapes) {
    StrokePainter(img, st, s, value).Paint();
  }
}

}  // namespace plain

void GerberFile::drawAperture(Raster& img, int64_t x, int64_t y, const Aperture& ap, double scale,
                              uint8_t value) const {
  plain::Flash(img, x, y, apertureShapes(ap, scale, State.Macros), value);
}

void GerberFile::drawLine(Raster& img, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                          const Aperture& ap, double scale, uint8_t value) const {
  plain::Stroke(img, x1, y1, x2, y2, apertureShapes(ap, scale, State.Macros), value);
}

}  // namespace gerber
