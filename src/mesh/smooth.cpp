#include "mesh/smooth.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "mesh/levels.h"
#include "stencil/byte_lanes.h"

namespace mesh {
namespace {

// Geometry is in pixel units: pixel (x, y) covers [x, x + 1] × [y, y + 1].
// Boundaries are traced on the cells centred on the grid points, whose
// corners are four pixel centres: a boundary crosses a cell side at its
// midpoint (the midpoint of the pixel edge between the side's two pixels),
// cutting every staircase corner at 45°. Points are keyed by their doubled
// coordinates.
//
// Per band b (the pixels of rank b or more) every cell holds zero, one or two
// segments, each with the band on its left; where two pixels of a band touch
// only diagonally, each is cut off on its own. Where the bands of one cell
// route differently, the cell is kept as it is and its points end the chains;
// every other cell holds exactly one segment, so a chord that stays inside
// the cells and sides of its own chain can meet no other chain.

struct Point {
  double X = 0, Y = 0;
};

Point operator-(Point a, Point b) {
  return {a.X - b.X, a.Y - b.Y};
}
double Cross(Point a, Point b) {
  return a.X * b.Y - a.Y * b.X;
}

using Key = uint64_t;
Key KeyOf(int64_t x2, int64_t y2) {
  return (static_cast<uint64_t>(x2) << 32) | static_cast<uint32_t>(y2);
}
Point PointOf(Key k) {
  return {static_cast<double>(k >> 32) / 2 - 1, static_cast<double>(k & 0xFFFFFFFFu) / 2 - 1};
}

// A segment from point A to B (indices into the tracer's points) with rank Hi
// on its left and Lo on its right.
struct Segment {
  int32_t A = 0, B = 0;
  uint8_t Lo = 0, Hi = 0;
};

// The segments of a cell for one band: pairs of sides (0 top, 1 right,
// 2 bottom, 3 left), the band on the left, for the 16 patterns of its four
// pixels (bit k: pixel k in, 0 NW, 1 NE, 2 SE, 3 SW; side k lies between
// pixels k and k + 1).
struct CellCase {
  int Count = 0;
  std::array<std::array<int8_t, 2>, 2> Pairs{};
};

constexpr std::array<std::array<int, 2>, 4> kSideAt = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
constexpr std::array<std::array<int, 2>, 4> kPixelAt = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};

std::array<CellCase, 16> MakeCases() {
  std::array<CellCase, 16> cases{};
  for (int m = 0; m < 16; ++m) {
    auto in = [&](int k) { return ((m >> (k & 3)) & 1) != 0; };
    std::vector<std::array<int, 3>> pairs;  // side, side, a pixel of the band beside them
    std::vector<int> crossing;
    for (int k = 0; k < 4; ++k) {
      if (in(k) != in(k + 1)) {
        crossing.push_back(k);
      }
    }
    if (crossing.size() == 2) {
      int pixel = 0;
      while (!in(pixel)) {
        ++pixel;
      }
      pairs.push_back({crossing[0], crossing[1], pixel});
    } else if (crossing.size() == 4) {
      for (int k = 0; k < 4; ++k) {
        if (in(k)) {
          pairs.push_back({(k + 3) & 3, k, k});
        }
      }
    }
    for (const auto& [s, t, pixel] : pairs) {
      const Point a{double(kSideAt[s][0]), double(kSideAt[s][1])};
      const Point b{double(kSideAt[t][0]), double(kSideAt[t][1])};
      const Point c{double(kPixelAt[pixel][0]), double(kPixelAt[pixel][1])};
      const bool left = Cross(b - a, c - a) > 0;
      cases[m].Pairs[cases[m].Count++] = {static_cast<int8_t>(left ? s : t),
                                          static_cast<int8_t>(left ? t : s)};
    }
  }
  return cases;
}

const std::array<CellCase, 16> kCases = MakeCases();

// The segments of every cell, row by row, and the points of the cells kept
// as they are. A point lies on the side two cells share: the cell to its
// left or above, met first, numbers it, the other finds the number where the
// first left it (the cell just before on the line, or the same column on the
// line before), so chains are linked without looking points up.
class Tracer {
 public:
  Tracer(int64_t width, int ranks) : width_(width), ranks_(ranks) {
    for (auto& row : rows_) {
      row.assign(static_cast<size_t>(width_ + 2 + 8), 0);
    }
    below_.assign(static_cast<size_t>(width_ + 1), -1);
  }
  uint8_t* NextRow() { return rows_[1].data() + 1; }

  // The cells of grid line y: between row y - 1 (the last row given) and
  // row y (just filled; zeros past the last row).
  void Line(int64_t y) {
    const uint8_t* up = rows_[0].data();  // index x: pixel x - 1
    const uint8_t* down = rows_[1].data();
    for (int64_t x = 0; x <= width_;) {
      if (x + 9 <= width_ + 2) {
        const stencil::lanes::Word a = stencil::lanes::Load(up + x);
        const stencil::lanes::Word diff = (a ^ stencil::lanes::Load(up + x + 1)) |
                                          (a ^ stencil::lanes::Load(down + x)) |
                                          (a ^ stencil::lanes::Load(down + x + 1));
        if (diff == 0) {
          x += 8;
          continue;
        }
      }
      const uint8_t q[4] = {up[x], up[x + 1], down[x + 1], down[x]};
      if (q[0] != q[1] || q[0] != q[2] || q[0] != q[3]) {
        cell(x, y, q);
      }
      ++x;
    }
    std::swap(rows_[0], rows_[1]);
    std::fill(rows_[1].begin(), rows_[1].end(), 0);
  }

  std::vector<Segment> Segments;
  std::vector<Key> Points;
  std::vector<int32_t> Fixed;

 private:
  void cell(int64_t x, int64_t y, const uint8_t* q) {
    const int64_t x2 = 2 * x + 2;  // doubled, shifted so every key is positive
    const int64_t y2 = 2 * y + 2;
    // The points on the sides the boundaries cross (side k between pixels
    // k and k + 1 differ): top and left numbered by the cells before.
    int32_t at[4] = {-1, -1, -1, -1};
    auto number = [&](int s) {
      if (Points.size() >= static_cast<size_t>(INT32_MAX)) {
        throw std::length_error("too many points");
      }
      Points.push_back(KeyOf(x2 + kSideAt[s][0], y2 + kSideAt[s][1]));
      return static_cast<int32_t>(Points.size() - 1);
    };
    if (q[0] != q[1]) {
      at[0] = below_[static_cast<size_t>(x)];
    }
    if (q[3] != q[0]) {
      at[3] = right_;
    }
    if (q[1] != q[2]) {
      at[1] = right_ = number(1);
    }
    if (q[2] != q[3]) {
      at[2] = below_[static_cast<size_t>(x)] = number(2);
    }
    auto side = [&](int s) { return at[s]; };
    std::array<int8_t, 2> found[2 * kMaxRank];
    int bandsOf[2 * kMaxRank] = {};
    int n = 0;
    for (int b = 1; b <= ranks_; ++b) {
      int m = 0;
      for (int k = 0; k < 4; ++k) {
        m |= (q[k] >= b ? 1 : 0) << k;
      }
      const CellCase& c = kCases[m];
      for (int i = 0; i < c.Count; ++i) {
        int j = 0;
        while (j < n && found[j] != c.Pairs[i]) {
          ++j;
        }
        if (j == n) {
          found[n++] = c.Pairs[i];
        }
        bandsOf[j] |= 1 << b;
      }
    }
    for (int j = 0; j < n; ++j) {
      Segment s;
      s.A = side(found[j][0]);
      s.B = side(found[j][1]);
      s.Lo = static_cast<uint8_t>(std::countr_zero(static_cast<unsigned>(bandsOf[j])) - 1);
      s.Hi = static_cast<uint8_t>(31 - std::countl_zero(static_cast<unsigned>(bandsOf[j])));
      Segments.push_back(s);
    }
    if (n > 1) {
      for (int k = 0; k < 4; ++k) {
        if (q[k] != q[(k + 1) & 3]) {
          Fixed.push_back(side(k));
        }
      }
    }
  }

  int64_t width_;
  int ranks_;
  std::vector<uint8_t> rows_[2];
  std::vector<int32_t> below_;  // per column: the point on the last line's bottom side
  int32_t right_ = -1;          // the point on the last cell's right side
};

// A chain's point: the midpoint of a pixel edge; the cell side through it
// (between the two pixel centres) runs across that edge.
struct Crossing {
  Point P;
  bool SideHorizontal = false;  // the side is y = P.Y, x in (P.X - 1/2, P.X + 1/2)
};

Crossing CrossingOf(Key k) {
  const auto x2 = static_cast<int64_t>(k >> 32);
  return Crossing{PointOf(k), (x2 & 1) == 0};
}

// Does the segment u → w cross the open side of c?
bool CrossesSide(Point u, Point w, const Crossing& c) {
  const double along = c.SideHorizontal ? c.P.Y : c.P.X;
  const double du = (c.SideHorizontal ? u.Y : u.X) - along;
  const double dw = (c.SideHorizontal ? w.Y : w.X) - along;
  if (!((du < 0 && dw > 0) || (du > 0 && dw < 0))) {
    return false;
  }
  const double t = du / (du - dw);
  const double at = c.SideHorizontal ? u.X + t * (w.X - u.X) : u.Y + t * (w.Y - u.Y);
  const double centre = c.SideHorizontal ? c.P.X : c.P.Y;
  return std::fabs(at - centre) < 0.5;
}

// A vertex of a simplified chain and where it lies: on side k (Loc = 2k) or
// inside the cell between sides k and k + 1 (Loc = 2k + 1).
struct ChainVertex {
  Point P;
  int64_t Loc = 0;
};

// A straight run's line in the frame of its first point: y = M x + C after
// the run's first step is turned into the first octant.
struct Frame {
  bool Swap = false;
  double Sa = 1, Sb = 1;
  Point Local(Point v) const {
    const double a = Swap ? v.Y : v.X;
    const double b = Swap ? v.X : v.Y;
    return {Sa * a, Sb * b};
  }
  Point Global(Point l) const {
    const double a = l.X * Sa;
    const double b = l.Y * Sb;
    return Swap ? Point{b, a} : Point{a, b};
  }
};

struct Line {
  Point At, Dir;
  bool ThroughEnds = false;  // through the run's first and last midpoints
};

// Clips the convex polygon `poly` of (m, c) by A m + B c + K >= 0.
void Clip(std::vector<Point>& poly, std::vector<Point>& tmp, double a, double b, double k) {
  const size_t n = poly.size();
  size_t outside = 0;
  for (const Point& p : poly) {
    outside += a * p.X + b * p.Y + k < 0 ? 1 : 0;
  }
  if (outside == 0) {
    return;  // most crossings of a long run cut nothing off
  }
  tmp.clear();
  for (size_t i = 0; i < n; ++i) {
    const Point p = poly[i];
    const Point q = poly[(i + 1) % n];
    const double fp = a * p.X + b * p.Y + k;
    const double fq = a * q.X + b * q.Y + k;
    if (fp >= 0) {
      tmp.push_back(p);
    }
    if ((fp > 0 && fq < 0) || (fp < 0 && fq > 0)) {
      const double t = fp / (fp - fq);
      tmp.push_back({p.X + t * (q.X - p.X), p.Y + t * (q.Y - p.Y)});
    }
  }
  poly.swap(tmp);
}

// A point moved to the nearest position the model file can store, so every
// test made on it holds for the written numbers.
Point Stored(Point p, double pitch) {
  const auto x = static_cast<float>(p.X * pitch);
  const auto y = static_cast<float>(p.Y * pitch);
  return {static_cast<double>(x) / pitch, static_cast<double>(y) / pitch};
}

class Simplifier {
 public:
  explicit Simplifier(double pitch) : pitch_(pitch) {}

  // The simplified vertices of a chain of crossings c[0..n] (closed: c[n] is
  // c[0]); an open chain keeps its two ends.
  void Run(const std::vector<Crossing>& c, bool closed, std::vector<ChainVertex>& out) {
    c_ = &c;
    closed_ = closed;
    n_ = static_cast<int64_t>(c.size()) - 1;
    out.clear();
    if (n_ < 2) {
      rawChain(out);
      return;
    }
    // A closed chain starts where its first run from point 0 ends, so that
    // no straight stretch is split at an arbitrary start.
    int64_t start = 0;
    int64_t last = n_;
    if (closed) {
      Line unused;
      start = fit(0, n_ - 1, unused);
      if (start >= n_) {
        start = 0;
      }
      last = start + n_ - 1;
    }
    lines_.clear();
    ends_.clear();
    for (int64_t k = start; k <= last;) {
      Line line;
      const int64_t end = fit(k, last, line);
      lines_.push_back(line);
      ends_.push_back(end);
      k = end;
    }
    raw_.clear();
    const size_t runs = lines_.size();
    if (closed && runs < 2) {
      rawChain(out);
      return;
    }
    if (!closed) {
      raw_.push_back({Stored(c[0].P, pitch_), 0});
      raw_.push_back(inCell(lines_[0], 0));
    }
    for (size_t r = 0; r + 1 < runs || (closed && r < runs); ++r) {
      const Line& a = lines_[r];
      const Line& b = lines_[(r + 1) % runs];
      joint(a, b, ends_[r] - 1);
    }
    if (!closed) {
      raw_.push_back(inCell(lines_.back(), n_ - 1));
      raw_.push_back({Stored(c[static_cast<size_t>(n_)].P, pitch_), 2 * n_});
    }
    if (closed) {
      // Locations rise from the first vertex; a closed chain repeats it at
      // the end, one turn later.
      ChainVertex again = raw_[0];
      again.Loc += 2 * n_;
      raw_.push_back(again);
    }
    // Every chord checked, the staircase put back where one fails.
    checked_.clear();
    checked_.push_back(raw_[0]);
    for (size_t i = 1; i < raw_.size(); ++i) {
      if (!valid(checked_.back(), raw_[i])) {
        const int64_t k0 = checked_.back().Loc / 2 + 1;
        const int64_t k1 = (raw_[i].Loc + 1) / 2 - 1;
        for (int64_t k = k0; k <= k1; ++k) {
          checked_.push_back({Stored(open(k).P, pitch_), 2 * k});
        }
      }
      checked_.push_back(raw_[i]);
    }
    // Vertices whose neighbours see each other along the strip go.
    out.push_back(checked_[0]);
    for (size_t i = 1; i < checked_.size(); ++i) {
      const Point p = checked_[i].P;
      if (p.X == out.back().P.X && p.Y == out.back().P.Y) {
        continue;
      }
      if (i + 1 < checked_.size() && valid(out.back(), checked_[i + 1])) {
        continue;
      }
      out.push_back(checked_[i]);
    }
    if (closed) {
      out.pop_back();
      if (out.size() < 3) {
        rawChain(out);
      }
    }
  }

 private:
  // The chain's own points, unsimplified.
  void rawChain(std::vector<ChainVertex>& out) const {
    out.clear();
    for (int64_t k = 0; k <= n_; ++k) {
      out.push_back({Stored(open(k).P, pitch_), 2 * k});
    }
    if (closed_) {
      out.pop_back();
    }
  }

  const Crossing& open(int64_t k) const {
    return (*c_)[static_cast<size_t>(closed_ ? ((k % n_) + n_) % n_ : k)];
  }

  // The chord u → w crosses every side between them inside, and touches
  // no other.
  bool valid(const ChainVertex& u, const ChainVertex& w) const {
    if (u.P.X == w.P.X && u.P.Y == w.P.Y) {
      return false;
    }
    const int64_t k0 = u.Loc / 2 + 1;
    const int64_t k1 = (w.Loc + 1) / 2 - 1;
    for (int64_t k = k0; k <= k1; ++k) {
      if (!CrossesSide(u.P, w.P, open(k))) {
        return false;
      }
    }
    return true;
  }

  // The longest run from crossing k0 (at most to `last`) that one line
  // crosses inside every side of, with some margin; returns its end
  // (exclusive) and the line.
  int64_t fit(int64_t k0, int64_t last, Line& line) {
    constexpr double kMargin = 1e-4;
    const Point origin = open(k0).P;
    Frame f;
    if (k0 < last) {
      const Point d = open(k0 + 1).P - origin;
      f.Swap = std::fabs(d.Y) > std::fabs(d.X);
      const double major = f.Swap ? d.Y : d.X;
      const double minor = f.Swap ? d.X : d.Y;
      f.Sa = major < 0 ? -1 : 1;
      f.Sb = minor < 0 ? -1 : 1;
    }
    poly_ = {{0, -2.5}, {4, -2.5}, {4, 2.5}, {0, 2.5}};
    Point previous{0, 0};
    int64_t k = k0;
    for (; k <= last; ++k) {
      const Crossing& c = open(k);
      const Point p = f.Local(c.P - origin);
      if (k > k0 && (p.X < previous.X || p.Y < previous.Y)) {
        break;  // a straight run goes one way in both axes
      }
      const bool vertical = c.SideHorizontal == f.Swap;  // the side in the run's frame
      const double lo = 0.5 - kMargin;
      // The side as two half-planes of (m, c): A m + B c + K >= 0.
      double h[2][3];
      if (vertical) {  // x = p.X, y in (p.Y - lo, p.Y + lo): m x + c
        h[0][0] = p.X, h[0][1] = 1, h[0][2] = lo - p.Y;
        h[1][0] = -p.X, h[1][1] = -1, h[1][2] = p.Y + lo;
      } else {  // y = p.Y, x in (p.X - lo, p.X + lo): m > 0
        h[0][0] = -(p.X - lo), h[0][1] = -1, h[0][2] = p.Y;
        h[1][0] = p.X + lo, h[1][1] = 1, h[1][2] = -p.Y;
      }
      bool cuts = false;
      for (const Point& q : poly_) {
        cuts = cuts || h[0][0] * q.X + h[0][1] * q.Y + h[0][2] < 0 ||
               h[1][0] * q.X + h[1][1] * q.Y + h[1][2] < 0;
      }
      if (!cuts) {  // most crossings of a long run cut nothing off
        previous = p;
        continue;
      }
      trial_.assign(poly_.begin(), poly_.end());
      Clip(trial_, tmp_, h[0][0], h[0][1], h[0][2]);
      Clip(trial_, tmp_, h[1][0], h[1][1], h[1][2]);
      if (trial_.size() < 3) {
        break;
      }
      poly_.swap(trial_);
      previous = p;
    }
    if (k == k0) {
      ++k;  // cannot happen with the margin above; one crossing always fits
    }
    // The line through the run's first and last midpoints where it fits,
    // else the middle of all lines that do.
    line.ThroughEnds = false;
    Point mean = centroid();
    const Point end = f.Local(open(k - 1).P - origin);
    if (end.X > 0) {
      const Point chord{end.Y / end.X, 0};
      if (insidePoly(chord)) {
        mean = chord;
        line.ThroughEnds = true;
      }
    }
    const Point at0 = f.Global({0, mean.Y});
    line.At = {origin.X + at0.X, origin.Y + at0.Y};
    line.Dir = f.Global({1, mean.X});
    return k;
  }

  // The centre of the (m, c) region of the lines that fit.
  Point centroid() const {
    double area = 0;
    Point sum{0, 0};
    const size_t n = poly_.size();
    for (size_t i = 0; i < n; ++i) {
      const Point a = poly_[i];
      const Point b = poly_[(i + 1) % n];
      const double w = Cross(a, b);
      area += w;
      sum.X += (a.X + b.X) * w;
      sum.Y += (a.Y + b.Y) * w;
    }
    if (std::fabs(area) < 1e-300) {
      return poly_[0];
    }
    return {sum.X / (3 * area), sum.Y / (3 * area)};
  }

  bool insidePoly(Point q) const {
    const size_t n = poly_.size();
    for (size_t i = 0; i < n; ++i) {
      if (Cross(poly_[(i + 1) % n] - poly_[i], q - poly_[i]) < 0) {
        return false;
      }
    }
    return true;
  }

  // The cell between sides k and k + 1: its centre.
  Point cellCentre(int64_t k) const {
    const Crossing& a = open(k);
    const Crossing& b = open(k + 1);
    if (a.SideHorizontal == b.SideHorizontal) {
      return {(a.P.X + b.P.X) / 2, (a.P.Y + b.P.Y) / 2};
    }
    // The grid point: x of the point on a vertical pixel edge, y of the other.
    const Crossing& v = a.SideHorizontal ? a : b;
    const Crossing& h = a.SideHorizontal ? b : a;
    return {v.P.X, h.P.Y};
  }

  // A point of the line inside the cell after side k (its chord's middle).
  ChainVertex inCell(const Line& l, int64_t k) const {
    const Point c = cellCentre(k);
    double t0 = -1e300;
    double t1 = 1e300;
    const double p[2] = {l.At.X - c.X, l.At.Y - c.Y};
    const double d[2] = {l.Dir.X, l.Dir.Y};
    for (int i = 0; i < 2; ++i) {
      if (d[i] == 0) {
        if (std::fabs(p[i]) >= 0.5) {
          t1 = t0 - 1;
        }
        continue;
      }
      double a = (-0.5 - p[i]) / d[i];
      double b = (0.5 - p[i]) / d[i];
      if (a > b) {
        std::swap(a, b);
      }
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
    }
    if (!(t0 < t1)) {
      return {Stored(c, pitch_), 2 * k + 1};
    }
    const double t = (t0 + t1) / 2;
    return {Stored({l.At.X + t * l.Dir.X, l.At.Y + t * l.Dir.Y}, pitch_), 2 * k + 1};
  }

  static constexpr int64_t kJointReach = 8;

  // Does the line cross the open sides k0..k1?
  bool crosses(const Line& l, int64_t k0, int64_t k1) const {
    const Point far0{l.At.X - 1e6 * l.Dir.X, l.At.Y - 1e6 * l.Dir.Y};
    const Point far1{l.At.X + 1e6 * l.Dir.X, l.At.Y + 1e6 * l.Dir.Y};
    for (int64_t k = k0; k <= k1; ++k) {
      if (!CrossesSide(far0, far1, open(k))) {
        return false;
      }
    }
    return true;
  }

  // The vertex between run a (ending at side k) and run b: where their
  // lines meet when that is inside a cell near k that both lines reach
  // through their sides; else a point of each line in the cell after k.
  void joint(const Line& a, const Line& b, int64_t k) {
    const double det = Cross(a.Dir, b.Dir);
    if (det != 0) {
      const double s = Cross(b.At - a.At, b.Dir) / det;
      const Point x{a.At.X + s * a.Dir.X, a.At.Y + s * a.Dir.Y};
      // A greedy run may take a few of the next run's first crossings.
      for (int64_t step = 0; step <= 2 * kJointReach; ++step) {
        const int64_t j = k + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
        if ((!closed_ && (j < 0 || j >= n_)) || (!raw_.empty() && 2 * j + 1 <= raw_.back().Loc)) {
          continue;
        }
        const Point c = cellCentre(j);
        if (std::fabs(x.X - c.X) < 0.499 && std::fabs(x.Y - c.Y) < 0.499 &&
            (j >= k || crosses(b, j + 1, k)) && (j <= k || crosses(a, k + 1, j))) {
          raw_.push_back({Stored(x, pitch_), 2 * j + 1});
          return;
        }
      }
    }
    raw_.push_back(a.ThroughEnds ? ChainVertex{Stored(open(k).P, pitch_), 2 * k} : inCell(a, k));
    raw_.push_back(b.ThroughEnds ? ChainVertex{Stored(open(k + 1).P, pitch_), 2 * k + 2}
                                 : inCell(b, k));
  }

  double pitch_;
  const std::vector<Crossing>* c_ = nullptr;
  bool closed_ = false;
  int64_t n_ = 0;
  std::vector<Line> lines_;
  std::vector<int64_t> ends_;
  std::vector<ChainVertex> raw_, checked_;
  std::vector<Point> poly_, trial_, tmp_;
};

// How far an edge moves along x per unit it runs down the sweep (towards
// lower y; a level edge runs towards higher x, as the sweep order has it).
double DownSlope(Point a, Point b) {
  if (a.Y == b.Y) {
    return 1e300;
  }
  return (b.X - a.X) / (a.Y - b.Y);
}

// The flat faces of one level: oriented boundary edges (the face on their
// left) between vertices, cut into y-monotone pieces and triangulated.
class FlatFaces {
 public:
  FlatFaces(const std::vector<Point>& at) : at_(at) {}

  void Add(int32_t from, int32_t to) { edges_.push_back({from, to}); }

  template <typename Emit>
  void Triangulate(Emit&& emit) {
    link();
    decompose();
    faces(emit);
  }

 private:
  struct Edge {
    int32_t From, To;
  };

  Point pos(int32_t corner) const { return at_[static_cast<size_t>(edges_[corner].From)]; }
  // Sweep order: higher y first, then lower x.
  bool above(int32_t a, int32_t b) const {
    const Point p = pos(a);
    const Point q = pos(b);
    if (p.Y != q.Y) {
      return p.Y > q.Y;
    }
    if (p.X != q.X) {
      return p.X < q.X;
    }
    return a < b;
  }

  // The boundary's next edge at each corner: the one leaving the vertex the
  // edge ends at; where several leave, the first clockwise from the way back.
  void link() {
    const size_t n = edges_.size();
    std::vector<std::pair<int32_t, int32_t>> leaving(n);
    for (size_t i = 0; i < n; ++i) {
      leaving[i] = {edges_[i].From, static_cast<int32_t>(i)};
    }
    std::sort(leaving.begin(), leaving.end());
    next_.assign(n, -1);
    prev_.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = edges_[i].To;
      auto lo = std::lower_bound(leaving.begin(), leaving.end(), std::make_pair(v, int32_t{-1}));
      auto hi = lo;
      while (hi != leaving.end() && hi->first == v) {
        ++hi;
      }
      const Point back = at_[static_cast<size_t>(edges_[i].From)] - at_[static_cast<size_t>(v)];
      int32_t best = -1;
      double bestTurn = 1e9;
      for (auto it = lo; it != hi; ++it) {
        if (hi - lo == 1) {
          best = it->second;
          break;
        }
        const Point d =
            at_[static_cast<size_t>(edges_[it->second].To)] - at_[static_cast<size_t>(v)];
        double turn = std::atan2(-Cross(back, d), back.X * d.X + back.Y * d.Y);
        if (turn <= 0) {
          turn += 2 * M_PI;
        }
        if (turn < bestTurn) {
          bestTurn = turn;
          best = it->second;
        }
      }
      next_[i] = best;
      prev_[static_cast<size_t>(best)] = static_cast<int32_t>(i);
    }
  }

  // Diagonals that cut the faces into y-monotone pieces (a plane sweep from
  // the top, each edge with the face on its left).
  void decompose() {
    const auto n = static_cast<int32_t>(edges_.size());
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      order[static_cast<size_t>(i)] = i;
    }
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return above(a, b); });
    helper_.assign(static_cast<size_t>(n), -1);
    merge_.assign(static_cast<size_t>(n), false);
    slot_.assign(static_cast<size_t>(n), -1);
    status_.clear();
    diagonals_.clear();
    auto insert = [&](int32_t e, int32_t helper) {
      slot_[static_cast<size_t>(e)] = static_cast<int32_t>(status_.size());
      status_.push_back(e);
      helper_[static_cast<size_t>(e)] = helper;
    };
    auto erase = [&](int32_t e) {
      const int32_t s = slot_[static_cast<size_t>(e)];
      if (s < 0) {
        return;
      }
      const int32_t last = status_.back();
      status_[static_cast<size_t>(s)] = last;
      slot_[static_cast<size_t>(last)] = s;
      status_.pop_back();
      slot_[static_cast<size_t>(e)] = -1;
    };
    // The edge just left of corner v on the sweep line, seen just below it:
    // at a point several corners share, edges through the point are told
    // apart by the way they leave it downwards (against v's own edge down,
    // `refSlope`), and edges that end there are gone already.
    auto leftOf = [&](int32_t v, double refSlope) {
      const Point p = pos(v);
      int32_t best = -1;
      double bestX = -1e300;
      double bestSlope = -1e300;
      for (const int32_t e : status_) {
        const int32_t f = next_[static_cast<size_t>(e)];
        if (e == v || f == v) {
          continue;
        }
        const Point a = pos(e);
        const Point b = pos(f);
        const Point low = above(e, f) ? b : a;
        if (low.X == p.X && low.Y == p.Y) {
          continue;
        }
        double x;
        if (a.Y == b.Y) {
          x = std::max(a.X, b.X);
        } else {
          x = a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
        }
        const double slope = DownSlope(a, b);
        if (x > p.X || (x == p.X && !(slope < refSlope))) {
          continue;
        }
        if (x > bestX || (x == bestX && slope > bestSlope)) {
          bestX = x;
          bestSlope = slope;
          best = e;
        }
      }
      return best;
    };
    // v's edge down to its earlier neighbour (split and regular vertices
    // with the face on their left).
    auto backSlope = [&](int32_t v) {
      return DownSlope(pos(v), pos(prev_[static_cast<size_t>(v)]));
    };
    auto fixUp = [&](int32_t v, int32_t e) {
      if (e >= 0 && merge_[static_cast<size_t>(helper_[static_cast<size_t>(e)])]) {
        diagonals_.push_back({v, helper_[static_cast<size_t>(e)]});
      }
    };
    for (const int32_t v : order) {
      const int32_t p = prev_[static_cast<size_t>(v)];
      const int32_t q = next_[static_cast<size_t>(v)];
      const bool pAbove = above(p, v);
      const bool qAbove = above(q, v);
      const bool convex = Cross(pos(v) - pos(p), pos(q) - pos(v)) > 0;
      if (!pAbove && !qAbove) {
        if (!convex) {  // split
          const int32_t e = leftOf(v, backSlope(v));
          if (e >= 0) {
            diagonals_.push_back({v, helper_[static_cast<size_t>(e)]});
            helper_[static_cast<size_t>(e)] = v;
          }
        }
        insert(v, v);  // start or split
      } else if (pAbove && qAbove) {
        fixUp(v, p);
        erase(p);
        if (!convex) {  // merge
          merge_[static_cast<size_t>(v)] = true;
          const int32_t e = leftOf(v, 0);
          fixUp(v, e);
          if (e >= 0) {
            helper_[static_cast<size_t>(e)] = v;
          }
        }
      } else if (pAbove) {  // going down: the face on the right
        fixUp(v, p);
        erase(p);
        insert(v, v);
      } else {
        const int32_t e = leftOf(v, backSlope(v));
        fixUp(v, e);
        if (e >= 0) {
          helper_[static_cast<size_t>(e)] = v;
        }
      }
    }
  }

  // Traces the pieces the diagonals cut the faces into and triangulates each.
  template <typename Emit>
  void faces(Emit&& emit) {
    // Half-edges: the boundary edge leaving corner i is i; diagonals follow,
    // two each. out: the half-edges leaving each corner besides its own.
    const auto n = static_cast<int32_t>(edges_.size());
    std::vector<std::array<int32_t, 2>> half;  // from corner, to corner
    half.reserve(static_cast<size_t>(n) + 2 * diagonals_.size());
    for (int32_t i = 0; i < n; ++i) {
      half.push_back({i, next_[static_cast<size_t>(i)]});
    }
    for (const auto& [a, b] : diagonals_) {
      half.push_back({a, b});
      half.push_back({b, a});
    }
    std::vector<std::vector<int32_t>> extra;
    std::vector<int32_t> extraOf(static_cast<size_t>(n), -1);
    for (size_t h = static_cast<size_t>(n); h < half.size(); ++h) {
      const int32_t from = half[h][0];
      if (extraOf[static_cast<size_t>(from)] < 0) {
        extraOf[static_cast<size_t>(from)] = static_cast<int32_t>(extra.size());
        extra.push_back({from});
      }
      extra[static_cast<size_t>(extraOf[static_cast<size_t>(from)])].push_back(
          static_cast<int32_t>(h));
    }
    auto nextHalf = [&](int32_t h) {
      const int32_t v = half[static_cast<size_t>(h)][1];
      if (extraOf[static_cast<size_t>(v)] < 0) {
        return v;
      }
      const Point back = pos(half[static_cast<size_t>(h)][0]) - pos(v);
      int32_t best = -1;
      double bestTurn = 1e9;
      for (const int32_t o : extra[static_cast<size_t>(extraOf[static_cast<size_t>(v)])]) {
        const Point d = pos(half[static_cast<size_t>(o)][1]) - pos(v);
        double turn = std::atan2(-Cross(back, d), back.X * d.X + back.Y * d.Y);
        if (turn <= 0) {
          turn += 2 * M_PI;
        }
        if (turn < bestTurn) {
          bestTurn = turn;
          best = o;
        }
      }
      return best;
    };
    std::vector<bool> done(half.size(), false);
    std::vector<int32_t> face;
    for (size_t h0 = 0; h0 < half.size(); ++h0) {
      if (done[h0]) {
        continue;
      }
      face.clear();
      auto h = static_cast<int32_t>(h0);
      while (!done[static_cast<size_t>(h)]) {
        done[static_cast<size_t>(h)] = true;
        face.push_back(half[static_cast<size_t>(h)][0]);
        h = nextHalf(h);
      }
      monotone(face, emit);
    }
  }

  // Triangulates a y-monotone piece given counter-clockwise.
  template <typename Emit>
  void monotone(const std::vector<int32_t>& face, Emit&& emit) {
    const size_t n = face.size();
    if (n < 3) {
      return;
    }
    size_t top = 0;
    size_t bottom = 0;
    for (size_t i = 1; i < n; ++i) {
      if (above(face[i], face[top])) {
        top = i;
      }
      if (above(face[bottom], face[i])) {
        bottom = i;
      }
    }
    // Counter-clockwise from the top runs down the left chain.
    sorted_.clear();
    size_t l = top;
    size_t r = (top + n - 1) % n;
    sorted_.push_back({face[top], true});
    while (sorted_.size() < n) {
      const bool leftDone = l == bottom;
      const size_t ln = (l + 1) % n;
      if (!leftDone && (r == bottom || above(face[ln], face[r]))) {
        sorted_.push_back({face[ln], true});
        l = ln;
      } else {
        sorted_.push_back({face[r], r == bottom ? true : false});
        r = (r + n - 1) % n;
      }
    }
    auto orient = [&](int32_t a, int32_t b, int32_t c) {
      return Cross(pos(b) - pos(a), pos(c) - pos(a));
    };
    stack_.clear();
    stack_.push_back(sorted_[0]);
    stack_.push_back(sorted_[1]);
    for (size_t j = 2; j + 1 < n; ++j) {
      const auto u = sorted_[j];
      if (u.second != stack_.back().second) {
        for (size_t i = 0; i + 1 < stack_.size(); ++i) {
          emit(pos(u.first), pos(stack_[i].first), pos(stack_[i + 1].first));
        }
        const auto lastTop = stack_.back();
        stack_.clear();
        stack_.push_back(lastTop);
        stack_.push_back(u);
      } else {
        auto last = stack_.back();
        stack_.pop_back();
        while (!stack_.empty()) {
          const auto s = stack_.back();
          const double o = orient(s.first, last.first, u.first);
          if (!(u.second ? o > 0 : o < 0)) {
            break;
          }
          emit(pos(s.first), pos(last.first), pos(u.first));
          last = s;
          stack_.pop_back();
        }
        stack_.push_back(last);
        stack_.push_back(u);
      }
    }
    const auto u = sorted_[n - 1];
    for (size_t i = 0; i + 1 < stack_.size(); ++i) {
      emit(pos(u.first), pos(stack_[i].first), pos(stack_[i + 1].first));
    }
  }

  const std::vector<Point>& at_;
  std::vector<Edge> edges_;
  std::vector<int32_t> next_, prev_, helper_, slot_, status_;
  std::vector<bool> merge_;
  std::vector<std::array<int32_t, 2>> diagonals_;
  std::vector<std::pair<int32_t, bool>> sorted_, stack_;  // corner, on the left chain
};

// A traced boundary between ranks Lo (right) and Hi (left).
struct Chain {
  std::vector<int32_t> Vertices;  // closed chains do not repeat the first
  bool Closed = false;
  uint8_t Lo = 0, Hi = 0;
};

}  // namespace

gerber::Expected<SolidMesh> GenerateSmoothMesh(const raster::Raster& stencilImg,
                                               const stencil::BoardMasks* masks,
                                               const stencil::Settings& settings) {
  SolidMesh mesh;
  gerber::Expected<std::optional<RankedMap>> ranked = RankMap(stencilImg, masks, settings);
  if (!ranked) {
    return ranked.error();
  }
  if (!ranked.value()) {
    return mesh;
  }
  const PixelCoder& pixels = ranked.value()->Pixels;
  const HeightLevels& levels = ranked.value()->Levels;
  const double pitch = stencilImg.Placement().PitchMM;
  try {
    // Segments of every cell.
    Tracer tracer(pixels.Width(), levels.Ranks);
    ranked.value()->ForEachRow([&] { return tracer.NextRow(); },
                               [&](int64_t y) { tracer.Line(y); });
    std::vector<Segment> segments = std::move(tracer.Segments);
    std::vector<Key> keys = std::move(tracer.Points);
    std::vector<int32_t> fixedPoints = std::move(tracer.Fixed);

    // The segment leaving each point (one, or two at a kept cell's point),
    // and which points end chains.
    std::vector<std::array<int32_t, 2>> leaving(keys.size(), {-1, -1});
    for (size_t i = 0; i < segments.size(); ++i) {
      auto& slot = leaving[static_cast<size_t>(segments[i].A)];
      slot[slot[0] < 0 ? 0 : 1] = static_cast<int32_t>(i);
    }
    std::vector<bool> fixed(keys.size(), false);
    for (const int32_t v : fixedPoints) {
      fixed[static_cast<size_t>(v)] = true;
    }
    fixedPoints = {};
    for (size_t v = 0; v < keys.size(); ++v) {
      if (leaving[v][1] >= 0) {
        fixed[v] = true;
      }
    }

    // The vertices of the model: the fixed points first, then each chain's own.
    std::vector<Point> at;
    std::vector<int32_t> fixedVertex(keys.size(), -1);
    auto addVertex = [&](Point p) {
      at.push_back(Stored(p, pitch));
      return static_cast<int32_t>(at.size() - 1);
    };
    for (size_t v = 0; v < keys.size(); ++v) {
      if (fixed[v]) {
        fixedVertex[v] = addVertex(PointOf(keys[v]));
      }
    }

    std::vector<Chain> chains;
    std::vector<bool> used(segments.size(), false);
    std::vector<Crossing> crossings;
    std::vector<ChainVertex> simple;
    Simplifier simplifier(pitch);
    auto trace = [&](int32_t first) {
      Chain chain;
      chain.Lo = segments[static_cast<size_t>(first)].Lo;
      chain.Hi = segments[static_cast<size_t>(first)].Hi;
      crossings.clear();
      const int32_t start = segments[static_cast<size_t>(first)].A;
      crossings.push_back(CrossingOf(keys[static_cast<size_t>(start)]));
      int32_t s = first;
      int32_t v = start;
      while (true) {
        used[static_cast<size_t>(s)] = true;
        v = segments[static_cast<size_t>(s)].B;
        crossings.push_back(CrossingOf(keys[static_cast<size_t>(v)]));
        if (fixed[static_cast<size_t>(v)] || v == start) {
          break;
        }
        s = leaving[static_cast<size_t>(v)][0];
      }
      chain.Closed = !fixed[static_cast<size_t>(start)];
      simplifier.Run(crossings, chain.Closed, simple);
      for (size_t i = 0; i < simple.size(); ++i) {
        if (!chain.Closed && i == 0) {
          chain.Vertices.push_back(fixedVertex[static_cast<size_t>(start)]);
        } else if (!chain.Closed && i + 1 == simple.size()) {
          chain.Vertices.push_back(fixedVertex[static_cast<size_t>(v)]);
        } else {
          chain.Vertices.push_back(addVertex(simple[i].P));
        }
      }
      chains.push_back(std::move(chain));
    };
    for (size_t v = 0; v < keys.size(); ++v) {
      if (fixed[v]) {
        for (const int32_t s : leaving[v]) {
          if (s >= 0 && !used[static_cast<size_t>(s)]) {
            trace(s);
          }
        }
      }
    }
    for (size_t s = 0; s < segments.size(); ++s) {
      if (!used[s]) {
        trace(static_cast<int32_t>(s));
      }
    }
    segments = {};
    keys = {};
    leaving = {};

    // Walls: a quad per segment and band; flat faces: each level's edges.
    const double* z = levels.Z;
    auto mm = [&](Point p, double height) {
      return std::array<double, 3>{p.X * pitch, p.Y * pitch, height};
    };
    std::vector<FlatFaces> flats;
    for (int j = 0; j <= levels.Ranks; ++j) {
      flats.emplace_back(at);
    }
    for (const Chain& c : chains) {
      const size_t n = c.Vertices.size();
      const size_t edges = c.Closed ? n : n - 1;
      for (size_t i = 0; i < edges; ++i) {
        const int32_t a = c.Vertices[i];
        const int32_t b = c.Vertices[(i + 1) % n];
        const Point pa = at[static_cast<size_t>(a)];
        const Point pb = at[static_cast<size_t>(b)];
        const Point d = pb - pa;
        const double len = std::hypot(d.X, d.Y);
        const std::array<double, 3> normal = {d.Y / len, -d.X / len, 0};
        for (int band = c.Lo + 1; band <= c.Hi; ++band) {
          EmitFacet(mesh.Facets, mm(pa, z[band - 1]), mm(pb, z[band - 1]), mm(pb, z[band]), normal);
          EmitFacet(mesh.Facets, mm(pa, z[band - 1]), mm(pb, z[band]), mm(pa, z[band]), normal);
        }
        flats[c.Hi].Add(a, b);
        if (c.Lo >= 1) {
          flats[c.Lo].Add(b, a);
        } else {
          flats[0].Add(a, b);
        }
      }
    }
    chains = {};
    for (int j = 0; j <= levels.Ranks; ++j) {
      const std::array<double, 3> normal = {0, 0, j == 0 ? -1.0 : 1.0};
      flats[static_cast<size_t>(j)].Triangulate([&](Point a, Point b, Point c) {
        EmitFacet(mesh.Facets, mm(a, z[j]), mm(b, z[j]), mm(c, z[j]), normal);
      });
    }
  } catch (const std::length_error&) {
    return gerber::Error{TooManyFacetsMessage()};
  } catch (const std::bad_alloc&) {
    return gerber::Error{FacetMemoryMessage()};
  }
  return mesh;
}

}  // namespace mesh
