#include "mesh/solid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "mesh/levels.h"
#include "mesh/pixel_codes.h"
#include "stencil/byte_lanes.h"

namespace mesh {
namespace {

// The surface is built on the pixel grid. A pixel's rank is its height level:
// 0 (no material), 1 (the lower height) or 2 (the higher, when sheet and wall
// differ). Band b is the slab between the heights of ranks b - 1 and b; a
// pixel fills band b when its rank is b or more. Level j is the plane at the
// height of rank j: the bottom at level 0, the tops of rank-j pixels at j.
//
// Grid lines are processed top to bottom; line Y lies between pixel rows
// Y - 1 and Y. At each grid point the four pixels around it decide, per band,
// whether the band's boundary turns or ends there (a corner) and whether two
// diagonal pixels touch (a diagonal: then a small gap, the "diamond", opens at
// the point). A vertex lies at (X, Y, level j) when a band above or below
// level j has a corner there or a flat rectangle of level j has its corner
// there; every face takes every such vertex on its edges.
//
// Flat faces: a level's pixels form runs in each row; a run goes on with the
// rectangle above when it is the same run and neither end lies on a corner
// point, so no vertex lies inside a rectangle's sides and each rectangle is
// a strip between its two edges. Walls: one strip per band along every
// straight run of a grid line. The diamond at a diagonal point is a square of
// half-diagonal kCornerGapMM turned 45°, as high as the lowest of the four
// pixels; each face that would end at the point ends at the diamond's corner
// on its own grid line instead, and the diamond's sides are walls.
// Flags of a grid point.
constexpr uint8_t CornerBit(int band) {
  return band >= 1 && band <= kMaxRank ? static_cast<uint8_t>(1u << (band - 1)) : 0;
}
constexpr uint8_t MixedBit(int band) {  // the band is not the same on all four pixels
  return band >= 1 && band <= kMaxRank ? static_cast<uint8_t>(4u << (band - 1)) : 0;
}
constexpr uint8_t kDiagonalBit = 16;  // some band has a diagonal here

// A point of the surface in millimetres; S orders the points along an edge.
struct Vertex {
  double X = 0, Y = 0, Z = 0, S = 0;
};

struct OpenRect {
  int64_t X0 = 0, X1 = 0, Y0 = 0;
  bool CutLeft = false, CutRight = false;  // corners at the diamond of a diagonal
  bool Split = false;                      // an end cut at a diamond: one row only
  std::vector<int64_t> Marks;              // vertices inside the first edge
};

// A run of one row's pixels of a level. Split: an end where the run goes on
// but is cut at a diamond; such a piece stays one row high, so the rectangles
// on either side of the cut have their corners at the same grid lines.
struct Piece {
  int64_t X0 = 0, X1 = 0;
  bool Split = false;
};

// A wall along a vertical grid line, open since an earlier grid line; the
// last vertex of its upper and lower edge (grid row and corner-gap shift).
struct ColumnWall {
  int8_t Side = 0;  // +1: material left, faces +x; -1: material right, faces -x
  int8_t TopShift = 0, BottomShift = 0;
  int64_t TopRow = 0, BottomRow = 0;
};

class SolidBuilder {
 public:
  SolidBuilder(int64_t width, int ranks, const double* z, double pixelToMM, std::vector<Facet>& out)
      : width_(width), ranks_(ranks), pixel_(pixelToMM), out_(out) {
    for (int j = 0; j <= ranks_; ++j) {
      z_[j] = z[j];
    }
    for (auto& row : rows_) {
      row.assign(static_cast<size_t>(width_ + 2), 0);
    }
    for (auto& line : flags_) {
      line.assign(static_cast<size_t>(width_ + 1), 0);
    }
    for (int b = 1; b <= ranks_; ++b) {
      columns_[b].assign(static_cast<size_t>(width_ + 1), ColumnWall{});
    }
  }

  // Row `y` of ranks, one per pixel; rows come in order 0, 1, ...; after the
  // last, Finish.
  uint8_t* NextRow() { return rows_[2].data() + 1; }

  // Called after each row is filled (and once more with an empty row after
  // the last): processes the grid line above the row before it.
  void Advance(bool lastLine) {
    // rows_[0] = row Y - 1, rows_[1] = row Y, rows_[2] = row Y + 1.
    computeFlags(rows_[1].data(), rows_[2].data(), flags_[1].data(), events_[1]);
    if (started_) {
      processLine(lastLine);
      ++line_;
    }
    started_ = true;
    std::swap(rows_[0], rows_[1]);
    std::swap(rows_[1], rows_[2]);
    std::swap(flags_[0], flags_[1]);
    std::swap(events_[0], events_[1]);
    std::fill(rows_[2].begin(), rows_[2].end(), 0);
  }

 private:
  static bool InLevel(int level, uint8_t rank) { return level == 0 ? rank >= 1 : rank == level; }

  uint8_t cornerMask(int level) const { return CornerBit(level) | CornerBit(level + 1); }
  bool isCorner(int level, uint8_t f) const { return (f & cornerMask(level)) != 0; }
  // The diamond's points exist at a level when a band next to it has walls.
  bool cutAt(int level, uint8_t f) const {
    return (f & kDiagonalBit) != 0 && (f & (MixedBit(level) | MixedBit(level + 1))) != 0;
  }

  // Flags of the grid points of the line between rows `above` and `below`
  // (each with one zero pixel before and after), and the points with a
  // corner in some band, in order. Stretches where both rows hold one value
  // are skipped a word at a time.
  void computeFlags(const uint8_t* above, const uint8_t* below, uint8_t* f,
                    std::vector<int64_t>& events) const {
    events.clear();
    for (int64_t x = 0; x <= width_;) {
      // Eight grid points at once when their four pixels are all equal.
      if (x + 9 <= width_ + 2) {
        const stencil::lanes::Word a = stencil::lanes::Load(above + x);
        const stencil::lanes::Word diff = (a ^ stencil::lanes::Load(above + x + 1)) |
                                          (a ^ stencil::lanes::Load(below + x)) |
                                          (a ^ stencil::lanes::Load(below + x + 1));
        if (diff == 0) {
          std::memset(f + x, 0, 8);
          x += 8;
          continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
          const int skip = std::countr_zero(diff) / 8;  // the first point that differs
          if (skip > 0) {
            std::memset(f + x, 0, static_cast<size_t>(skip));
            x += skip;
            continue;
          }
        }
      } else if (above[x] == above[x + 1] && above[x] == below[x] && above[x] == below[x + 1]) {
        f[x++] = 0;
        continue;
      }
      const uint8_t nw = above[x];
      const uint8_t ne = above[x + 1];
      const uint8_t sw = below[x];
      const uint8_t se = below[x + 1];
      uint8_t bits = 0;
      for (int b = 1; b <= ranks_; ++b) {
        const bool a = nw >= b;
        const bool c = ne >= b;
        const bool d = sw >= b;
        const bool e = se >= b;
        if (a == c && c == d && d == e) {
          continue;
        }
        bits |= MixedBit(b);
        if ((a == c && d == e) || (a == d && c == e)) {
          continue;  // a straight boundary passes
        }
        bits |= CornerBit(b);
        if (a == e && c == d) {
          bits |= kDiagonalBit;
        }
      }
      f[x] = bits;
      if ((bits & (CornerBit(1) | CornerBit(2))) != 0) {
        events.push_back(x);
      }
      ++x;
    }
  }

  Vertex at(int64_t x, int dx, int64_t y, int dy, double z, double s) const {
    return Vertex{static_cast<double>(x) * pixel_ + dx * kCornerGapMM,
                  static_cast<double>(y) * pixel_ + dy * kCornerGapMM, z, s};
  }

  void emit(const Vertex& a, const Vertex& b, const Vertex& c, double nx, double ny, double nz) {
    EmitFacet(out_, {a.X, a.Y, a.Z}, {b.X, b.Y, b.Z}, {c.X, c.Y, c.Z}, {nx, ny, nz});
  }

  // Triangulates the strip between two chains running the same way (each
  // ordered by S, both starting and ending on the strip's two sides).
  void zip(const std::vector<Vertex>& a, const std::vector<Vertex>& b, double nx, double ny,
           double nz) {
    size_t i = 0;
    size_t j = 0;
    while (i + 1 < a.size() || j + 1 < b.size()) {
      if (j + 1 >= b.size() || (i + 1 < a.size() && a[i + 1].S <= b[j + 1].S)) {
        emit(a[i], a[i + 1], b[j], nx, ny, nz);
        ++i;
      } else {
        emit(a[i], b[j], b[j + 1], nx, ny, nz);
        ++j;
      }
    }
  }

  // The marks strictly between x0 and x1.
  static std::pair<const int64_t*, const int64_t*> Between(const std::vector<int64_t>& marks,
                                                           int64_t x0, int64_t x1) {
    const int64_t* lo = std::upper_bound(marks.data(), marks.data() + marks.size(), x0);
    const int64_t* hi = std::lower_bound(lo, marks.data() + marks.size(), x1);
    return {lo, hi};
  }

  // The edge of a flat rectangle along grid line y from x0 to x1 at height z;
  // a cut corner starts (ends) on the rectangle's side, `inward` rows in.
  void flatChain(std::vector<Vertex>& chain, int64_t x0, int64_t x1, int64_t y, int inward,
                 bool cutLeft, bool cutRight, const int64_t* m0, const int64_t* m1,
                 double z) const {
    chain.clear();
    const double g = kCornerGapMM;
    const double sx0 = static_cast<double>(x0) * pixel_;
    const double sx1 = static_cast<double>(x1) * pixel_;
    if (cutLeft) {
      chain.push_back(at(x0, 0, y, inward, z, sx0));
      chain.push_back(at(x0, 1, y, 0, z, sx0 + g));
    } else {
      chain.push_back(at(x0, 0, y, 0, z, sx0));
    }
    for (const int64_t* m = m0; m != m1; ++m) {
      chain.push_back(at(*m, 0, y, 0, z, static_cast<double>(*m) * pixel_));
    }
    if (cutRight) {
      chain.push_back(at(x1, -1, y, 0, z, sx1 - g));
      chain.push_back(at(x1, 0, y, inward, z, sx1));
    } else {
      chain.push_back(at(x1, 0, y, 0, z, sx1));
    }
  }

  // Pieces of a row at `level`: runs of its pixels, cut where a diamond on
  // the line above or below (`cuts`, in order) has points at this level.
  void piecesOf(int level, const uint8_t* row, const std::vector<int64_t>& cuts,
                std::vector<Piece>& pieces) const {
    pieces.clear();
    size_t c = 0;
    const auto value = static_cast<uint8_t>(level);
    for (int64_t x = 0; x < width_;) {
      // Level 0 holds every pixel of material, level j the pixels of rank j.
      x = level == 0 ? stencil::lanes::SkipByte(row, x, width_, 0)
                     : stencil::lanes::FindByte(row, x, width_, value);
      if (x >= width_) {
        break;
      }
      const int64_t end = level == 0 ? stencil::lanes::FindByte(row, x, width_, 0)
                                     : stencil::lanes::SkipByte(row, x, width_, value);
      while (c < cuts.size() && cuts[c] <= x) {
        ++c;
      }
      int64_t start = x;
      while (c < cuts.size() && cuts[c] < end) {
        pieces.push_back(Piece{start, cuts[c], true});
        start = cuts[c++];
      }
      pieces.push_back(Piece{start, end, start != x});
      x = end;
    }
  }

  void processLine(bool lastLine) {
    const int64_t y = line_;
    const uint8_t* up = rows_[0].data() + 1;    // row y - 1
    const uint8_t* down = rows_[1].data() + 1;  // row y
    const uint8_t* f = flags_[0].data();        // line y
    const uint8_t* fNext = flags_[1].data();    // line y + 1
    const std::vector<int64_t>& events = events_[0];
    // A line without corners lies between two equal rows: every rectangle
    // goes on and no wall turns, unless a diamond cuts the rows' pieces.
    const bool cutNext = std::any_of(events_[1].begin(), events_[1].end(),
                                     [&](int64_t x) { return (fNext[x] & kDiagonalBit) != 0; });
    if (!lastLine && events.empty() && !cutNext && !cutRow_) {
      return;
    }
    cutRow_ = false;

    // Flat faces: which rectangles end at this line and which begin.
    for (int j = 0; j <= ranks_; ++j) {
      std::vector<Piece>& pieces = pieces_[j];
      if (lastLine) {
        pieces.clear();
      } else {
        cuts_.clear();
        for (const int64_t x : events) {
          if (cutAt(j, f[x])) {
            cuts_.push_back(x);
          }
        }
        for (const int64_t x : events_[1]) {
          if (cutAt(j, fNext[x])) {
            cuts_.push_back(x);
          }
        }
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
        cutRow_ = cutRow_ || !cuts_.empty();
        piecesOf(j, down, cuts_, pieces);
      }
      std::vector<int64_t>& marks = marks_[j];
      marks.clear();
      for (const int64_t x : events) {
        if (isCorner(j, f[x])) {
          marks.push_back(x);
        }
      }
      closing_[j].clear();
      continuing_[j].clear();
      opening_[j].clear();
      size_t k = 0;
      for (OpenRect& r : open_[j]) {
        while (k < pieces.size() && pieces[k].X0 < r.X0) {
          ++k;
        }
        const bool same = k < pieces.size() && pieces[k].X0 == r.X0 && pieces[k].X1 == r.X1;
        if (same && !r.Split && !pieces[k].Split && !isCorner(j, f[r.X0]) &&
            !isCorner(j, f[r.X1])) {
          continuing_[j].push_back(std::move(r));
        } else {
          marks.push_back(r.X0);
          marks.push_back(r.X1);
          closing_[j].push_back(std::move(r));
        }
      }
      size_t c = 0;
      for (const Piece& p : pieces) {
        while (c < continuing_[j].size() && continuing_[j][c].X0 < p.X0) {
          ++c;
        }
        if (c < continuing_[j].size() && continuing_[j][c].X0 == p.X0) {
          continue;
        }
        opening_[j].push_back(p);
        marks.push_back(p.X0);
        marks.push_back(p.X1);
      }
      std::sort(marks.begin(), marks.end());
      marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    }

    for (int j = 0; j <= ranks_; ++j) {
      const double nz = j == 0 ? -1 : 1;
      for (const OpenRect& r : closing_[j]) {
        flatChain(chainA_, r.X0, r.X1, r.Y0, 1, r.CutLeft, r.CutRight, r.Marks.data(),
                  r.Marks.data() + r.Marks.size(), z_[j]);
        auto [m0, m1] = Between(marks_[j], r.X0, r.X1);
        flatChain(chainB_, r.X0, r.X1, y, -1, cutAt(j, f[r.X0]), cutAt(j, f[r.X1]), m0, m1, z_[j]);
        zip(chainA_, chainB_, 0, 0, nz);
      }
    }

    for (int b = 1; b <= ranks_; ++b) {
      rowWalls(b, up, down, f, events);
      columnWalls(b, down, f);
    }
    diamonds(up, down, f);

    for (int j = 0; j <= ranks_; ++j) {
      std::vector<OpenRect> next;
      next.reserve(continuing_[j].size() + opening_[j].size());
      size_t c = 0;
      for (const Piece& p : opening_[j]) {
        while (c < continuing_[j].size() && continuing_[j][c].X0 < p.X0) {
          next.push_back(std::move(continuing_[j][c++]));
        }
        OpenRect r;
        r.X0 = p.X0;
        r.X1 = p.X1;
        r.Y0 = y;
        r.CutLeft = cutAt(j, f[p.X0]);
        r.CutRight = cutAt(j, f[p.X1]);
        r.Split = p.Split;
        auto [m0, m1] = Between(marks_[j], p.X0, p.X1);
        r.Marks.assign(m0, m1);
        next.push_back(std::move(r));
      }
      while (c < continuing_[j].size()) {
        next.push_back(std::move(continuing_[j][c++]));
      }
      open_[j] = std::move(next);
    }
  }

  // Walls along grid line y in band b, merged along each straight run. A
  // run's state changes only at a corner, so it is read once per stretch
  // between the line's corner points.
  void rowWalls(int b, const uint8_t* up, const uint8_t* down, const uint8_t* f,
                const std::vector<int64_t>& events) {
    auto side = [&](int64_t x) {
      const bool above = up[x] >= b;
      const bool below = down[x] >= b;
      return above == below ? 0 : (above ? 1 : -1);
    };
    const int64_t y = line_;
    for (size_t i = 0; i + 1 < events.size();) {
      const int64_t x = events[i];
      const int s = side(x);  // x = width_ reads the zero pixels after the row
      size_t k = i + 1;
      while (k + 1 < events.size() && side(events[k]) == s) {
        ++k;
      }
      if (s != 0) {
        const int64_t end = events[k];
        wallChain(chainA_, x, end, y, f, marks_[b], z_[b]);
        wallChain(chainB_, x, end, y, f, marks_[b - 1], z_[b - 1]);
        zip(chainA_, chainB_, 0, s, 0);
      }
      i = k;
    }
  }

  void wallChain(std::vector<Vertex>& chain, int64_t x0, int64_t x1, int64_t y, const uint8_t* f,
                 const std::vector<int64_t>& marks, double z) const {
    chain.clear();
    const bool cut0 = (f[x0] & kDiagonalBit) != 0;
    const bool cut1 = (f[x1] & kDiagonalBit) != 0;
    chain.push_back(at(x0, cut0 ? 1 : 0, y, 0, z, static_cast<double>(x0) * pixel_));
    auto [m0, m1] = Between(marks, x0, x1);
    for (const int64_t* m = m0; m != m1; ++m) {
      chain.push_back(at(*m, 0, y, 0, z, static_cast<double>(*m) * pixel_));
    }
    chain.push_back(at(x1, cut1 ? -1 : 0, y, 0, z, static_cast<double>(x1) * pixel_));
  }

  // Walls along the vertical grid lines in band b: each stays open while its
  // line continues straight; at every vertex of this line on its upper or
  // lower edge it takes one triangle.
  void columnWalls(int b, const uint8_t* down, const uint8_t* f) {
    const int64_t y = line_;
    const double zTop = z_[b];
    const double zBottom = z_[b - 1];
    const std::vector<int64_t>& top = marks_[b];
    const std::vector<int64_t>& bottom = marks_[b - 1];
    auto sideOf = [&](const uint8_t* row, int64_t x) {
      const bool left = x > 0 && row[x - 1] >= b;
      const bool right = x < width_ && row[x] >= b;
      return static_cast<int8_t>(left == right ? 0 : (left ? 1 : -1));
    };
    size_t i = 0;
    size_t k = 0;
    while (i < top.size() || k < bottom.size()) {
      int64_t x;
      bool onTop = false;
      bool onBottom = false;
      if (k >= bottom.size() || (i < top.size() && top[i] <= bottom[k])) {
        x = top[i];
      } else {
        x = bottom[k];
      }
      if (i < top.size() && top[i] == x) {
        onTop = true;
        ++i;
      }
      if (k < bottom.size() && bottom[k] == x) {
        onBottom = true;
        ++k;
      }
      ColumnWall& w = columns_[b][static_cast<size_t>(x)];
      const int8_t below = sideOf(down, x);
      const bool ends = below != w.Side;
      const bool cut = (f[x] & kDiagonalBit) != 0;
      if (w.Side != 0) {
        const double n = w.Side;
        const int8_t shift = ends && cut ? -1 : 0;
        const double sy = static_cast<double>(y) * pixel_;
        const Vertex lastTop = at(x, 0, w.TopRow, w.TopShift, zTop, 0);
        const Vertex lastBottom = at(x, 0, w.BottomRow, w.BottomShift, zBottom, 0);
        if (onTop) {
          emit(lastBottom, lastTop, at(x, 0, y, shift, zTop, sy), n, 0, 0);
          w.TopRow = y;
          w.TopShift = shift;
        }
        if (onBottom) {
          emit(lastBottom, at(x, 0, y, shift, zBottom, sy), at(x, 0, w.TopRow, w.TopShift, zTop, 0),
               n, 0, 0);
          w.BottomRow = y;
          w.BottomShift = shift;
        }
      }
      if (ends) {
        w.Side = below;
        w.TopRow = w.BottomRow = y;
        w.TopShift = w.BottomShift = cut ? 1 : 0;
      }
    }
  }

  // The walls and top of the gap at each diagonal grid point of line y.
  void diamonds(const uint8_t* up, const uint8_t* down, const uint8_t* f) {
    const int64_t y = line_;
    const double h = std::sqrt(0.5);
    for (const int64_t x : events_[0]) {
      if ((f[x] & kDiagonalBit) == 0) {
        continue;
      }
      const uint8_t nw = x > 0 ? up[x - 1] : 0;
      const uint8_t ne = x < width_ ? up[x] : 0;
      const uint8_t sw = x > 0 ? down[x - 1] : 0;
      const uint8_t se = x < width_ ? down[x] : 0;
      const int gap = std::min(std::min(nw, ne), std::min(sw, se));
      // Corners of the gap: on the line towards row y - 1, y + 1, x - 1, x + 1.
      struct Side {
        uint8_t Rank;
        int Dx0, Dy0, Dx1, Dy1;  // the side from one corner to the next
        double Nx, Ny;
      };
      const Side sides[4] = {
          {nw, -1, 0, 0, -1, h, h},
          {ne, 0, -1, 1, 0, -h, h},
          {se, 1, 0, 0, 1, -h, -h},
          {sw, 0, 1, -1, 0, h, -h},
      };
      for (int b = gap + 1; b <= ranks_; ++b) {
        for (const Side& s : sides) {
          if (s.Rank < b) {
            continue;
          }
          const Vertex a0 = at(x, s.Dx0, y, s.Dy0, z_[b - 1], 0);
          const Vertex a1 = at(x, s.Dx1, y, s.Dy1, z_[b - 1], 0);
          const Vertex b0 = at(x, s.Dx0, y, s.Dy0, z_[b], 0);
          const Vertex b1 = at(x, s.Dx1, y, s.Dy1, z_[b], 0);
          emit(a0, a1, b1, s.Nx, s.Ny, 0);
          emit(a0, b1, b0, s.Nx, s.Ny, 0);
        }
      }
      if (gap >= 1) {
        const double z = z_[gap];
        const Vertex n = at(x, 0, y, -1, z, 0);
        const Vertex e = at(x, 1, y, 0, z, 0);
        const Vertex s = at(x, 0, y, 1, z, 0);
        const Vertex w = at(x, -1, y, 0, z, 0);
        emit(n, e, s, 0, 0, 1);
        emit(n, s, w, 0, 0, 1);
      }
    }
  }

  int64_t width_;
  int ranks_;
  double pixel_;
  double z_[kMaxRank + 1] = {0, 0, 0};
  std::vector<Facet>& out_;
  std::vector<uint8_t> rows_[3];
  std::vector<uint8_t> flags_[2];
  std::vector<int64_t> events_[2];  // grid points with a corner, of each line
  std::vector<ColumnWall> columns_[kMaxRank + 1];
  std::vector<OpenRect> open_[kMaxRank + 1];
  std::vector<OpenRect> closing_[kMaxRank + 1];
  std::vector<OpenRect> continuing_[kMaxRank + 1];
  std::vector<Piece> opening_[kMaxRank + 1];
  std::vector<Piece> pieces_[kMaxRank + 1];
  std::vector<int64_t> marks_[kMaxRank + 1];
  std::vector<int64_t> cuts_;
  std::vector<Vertex> chainA_, chainB_;
  int64_t line_ = 0;
  bool started_ = false;
  bool cutRow_ = false;  // the row below the last line had pieces cut at a diamond
};

}  // namespace

gerber::Expected<SolidMesh> GenerateSolidMesh(const raster::Raster& stencilImg,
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
  const RankedMap& map = *ranked.value();
  try {
    SolidBuilder builder(map.Pixels.Width(), map.Levels.Ranks, map.Levels.Z,
                         stencilImg.Placement().PitchMM, mesh.Facets);
    map.ForEachRow([&] { return builder.NextRow(); }, [&](int64_t) { builder.Advance(false); });
    builder.Advance(true);
  } catch (const std::length_error&) {
    return gerber::Error{TooManyFacetsMessage()};
  } catch (const std::bad_alloc&) {
    return gerber::Error{FacetMemoryMessage()};
  }
  return mesh;
}

}  // namespace mesh
