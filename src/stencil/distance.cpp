#include "stencil/distance.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace stencil {

int64_t IntegerSqrt(int64_t v) {
  if (v <= 0) {
    return 0;
  }
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  // Corrected in quotients, which do not overflow near 2^63: r² > v exactly
  // when r > v / r in integer division.
  while (r > v / r) {
    --r;
  }
  while (r + 1 <= v / (r + 1)) {
    ++r;
  }
  return r;
}

double LatticeOffsetRadius(int64_t n) {
  if (n <= 0) {
    return 0;
  }
  // The upper hull of the top lattice points (x, floor(sqrt(n - x²))) of the
  // first quadrant, then straight down to (k, 0): a quarter of the hull's
  // boundary, from (0, k) to (k, 0).
  const int64_t k = IntegerSqrt(n);
  std::vector<std::pair<int64_t, int64_t>> hull;
  for (int64_t x = 0; x <= k; ++x) {
    const std::pair<int64_t, int64_t> p{x, IntegerSqrt(n - x * x)};
    while (hull.size() >= 2) {
      const auto& a = hull[hull.size() - 2];
      const auto& b = hull.back();
      // Drop b when it does not lie strictly above the chord from a to p.
      const int64_t cross =
          (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
      if (cross < 0) {
        break;
      }
      hull.pop_back();
    }
    hull.push_back(p);
  }
  double quarter = static_cast<double>(hull.back().second);
  for (size_t i = 1; i < hull.size(); ++i) {
    quarter += std::hypot(static_cast<double>(hull[i].first - hull[i - 1].first),
                          static_cast<double>(hull[i].second - hull[i - 1].second));
  }
  constexpr double kPi = 3.14159265358979323846;
  return 4 * quarter / (2 * kPi);
}

int64_t OffsetThresholdSq(double pixels) {
  if (!(pixels > 0)) {
    return 0;
  }
  // Beyond this the error bound below is all that is left to gain; the
  // square stays far from overflow.
  constexpr double kSearched = 1024;
  constexpr double kMax = 1e9;
  if (pixels > kSearched) {
    const double t = std::min(pixels, kMax) + 0.5;
    return static_cast<int64_t>(std::floor(t * t));
  }
  // Offsetting the painted centres by threshold n moves an edge of normal u
  // by the support function of the hull of the lattice points within sqrt(n),
  // on average over the edge's position: by floor(sqrt(n)) along an axis,
  // and by LatticeOffsetRadius(n) averaged over all directions. Axis-aligned
  // edges move by whole pixels, so they move by the offset rounded (ties
  // either way); among the thresholds that do so, the one whose average over
  // all directions comes closest to the offset.
  constexpr double kTie = 1e-9;
  const auto lo = static_cast<int64_t>(std::floor(std::max(0.0, pixels - 1)));
  const auto hi = static_cast<int64_t>(std::ceil(pixels)) + 1;
  int64_t best = 0;
  double bestError = pixels <= 0.5 + kTie ? pixels : HUGE_VAL;  // n = 0: nothing moves
  for (int64_t n = std::max<int64_t>(lo * lo, 1); n <= hi * hi; ++n) {
    if (std::fabs(static_cast<double>(IntegerSqrt(n)) - pixels) > 0.5 + kTie) {
      continue;
    }
    const double error = std::fabs(LatticeOffsetRadius(n) - pixels);
    if (error < bestError) {
      best = n;
      bestError = error;
    }
  }
  return best;
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The lower envelope of the parabolas (x - i)² + f[i] over i in [0, n), at
// every x in [0, n), into d.
void LowerEnvelope(const int64_t* f, int64_t n, int64_t* d, std::vector<int64_t>& s,
                   std::vector<int64_t>& t) {
  auto value = [&](int64_t x, int64_t i) { return (x - i) * (x - i) + f[i]; };
  // The first x at which parabola u lies below parabola i (i < u).
  auto sep = [&](int64_t i, int64_t u) {
    return FloorDiv(u * u - i * i + f[u] - f[i], 2 * (u - i));
  };
  int64_t q = 0;
  s[0] = 0;
  t[0] = 0;
  for (int64_t u = 1; u < n; ++u) {
    while (q >= 0 && value(t[q], s[q]) > value(t[q], u)) {
      --q;
    }
    if (q < 0) {
      q = 0;
      s[0] = u;
    } else {
      const int64_t start = 1 + sep(s[q], u);
      if (start < n) {
        ++q;
        s[q] = u;
        t[q] = start;
      }
    }
  }
  for (int64_t u = n - 1; u >= 0; --u) {
    d[u] = value(u, s[q]);
    if (u == t[q]) {
      --q;
    }
  }
}

}  // namespace

bool SquaredDistanceRows(uint8_t* cells, int64_t w, int64_t h, int64_t limit,
                         const SeedBytes& seeds, bool edgeIsSeed,
                         const std::function<void(int64_t y, const int64_t* d2)>& visit) {
  if (w > kMaxDistanceWidth) {
    return false;
  }
  if (w <= 0 || h <= 0) {
    return true;
  }
  // No distance inside the array exceeds its width plus height.
  limit = std::clamp<int64_t>(limit, 0, std::min(w + h, kMaxDistanceWidth));
  const int64_t cap = limit + 1;  // vertical distances beyond the limit all read as cap
  // lastSeed[x]: the row of the nearest seed at or above the current row.
  std::vector<int64_t> lastSeed(static_cast<size_t>(w), edgeIsSeed ? -1 : -cap - 1);
  // next[x] >= 0: the first seed row at or below the current row. next[x] < 0:
  // rows before -next[x] - 1 are known to hold no seed below the current row.
  std::vector<int64_t> next(static_cast<size_t>(w), -1);
  // The row's vertical distances, and the squared distances handed out.
  std::vector<int64_t> g(static_cast<size_t>(w), 0);
  std::vector<int64_t> d(static_cast<size_t>(w), 0);
  // One span's parabola heights (with a seed column beyond an edge), results
  // and envelope stacks.
  std::vector<int64_t> f(static_cast<size_t>(w + 2), 0);
  std::vector<int64_t> e(static_cast<size_t>(w + 2), 0);
  std::vector<int64_t> s(static_cast<size_t>(w + 2), 0);
  std::vector<int64_t> t(static_cast<size_t>(w + 2), 0);
  const int64_t far = cap * cap;

  // The envelope over columns [from, to) into d.
  auto envelope = [&](int64_t from, int64_t to) {
    const int64_t left = edgeIsSeed && from == 0 ? 1 : 0;
    const int64_t right = edgeIsSeed && to == w ? 1 : 0;
    const int64_t n = to - from + left + right;
    f[0] = 0;
    f[static_cast<size_t>(n - 1)] = 0;
    for (int64_t x = from; x < to; ++x) {
      f[static_cast<size_t>(x - from + left)] =
          g[static_cast<size_t>(x)] * g[static_cast<size_t>(x)];
    }
    LowerEnvelope(f.data(), n, e.data(), s, t);
    std::copy(e.begin() + left, e.begin() + left + (to - from), d.begin() + from);
  };

  for (int64_t y = 0; y < h; ++y) {
    const int64_t scanEnd = std::min(h, y + cap);
    bool anyNear = edgeIsSeed;
    for (int64_t x = 0; x < w; ++x) {
      int64_t below = next[static_cast<size_t>(x)];
      if (below >= 0 && below < y) {
        below = -y - 1;  // passed it: rows from y on are unknown
      }
      if (below < 0) {
        int64_t m = std::max(-below - 1, y);
        while (m < scanEnd && !seeds[cells[m * w + x]]) {
          ++m;
        }
        if (m < scanEnd) {
          below = m;
        } else if (m == h && edgeIsSeed) {
          below = h;
        } else {
          below = -m - 1;
        }
        next[static_cast<size_t>(x)] = below;
      }
      if (below == y) {
        lastSeed[static_cast<size_t>(x)] = y;
      }
      const int64_t down = below >= 0 ? std::min(below - y, cap) : cap;
      const int64_t up = std::min(y - lastSeed[static_cast<size_t>(x)], cap);
      const int64_t gx = std::min(up, down);
      anyNear = anyNear || gx < cap;
      g[static_cast<size_t>(x)] = gx;
    }
    if (!anyNear) {
      visit(y, nullptr);
      continue;
    }

    // Only pixels within the limit of a column that is not seed throughout
    // can lie near a seed without being one: those within the limit of a
    // column with 0 < g < cap, or of a seed column beside a column that is
    // not (or of the edge beside one). Elsewhere a pixel is a seed or far,
    // and the envelope is taken over each span of such pixels alone: the
    // nearest seed of a pixel in a span, or one as near, lies in the span.
    for (int64_t x = 0; x < w; ++x) {
      d[static_cast<size_t>(x)] = g[static_cast<size_t>(x)] == 0 ? 0 : far;
    }
    int64_t spanFrom = 0;
    int64_t spanTo = 0;
    auto addBase = [&](int64_t b) {
      const int64_t from = std::max<int64_t>(0, b - limit);
      const int64_t to = std::min(w, b + limit + 1);
      if (from <= spanTo && spanTo > spanFrom) {
        spanTo = std::max(spanTo, to);
        return;
      }
      if (spanTo > spanFrom) {
        envelope(spanFrom, spanTo);
      }
      spanFrom = from;
      spanTo = to;
    };
    if (edgeIsSeed && g[0] > 0) {
      addBase(-1);
    }
    for (int64_t x = 0; x < w; ++x) {
      const int64_t gx = g[static_cast<size_t>(x)];
      const bool base = gx == 0 ? (x > 0 && g[static_cast<size_t>(x - 1)] > 0) ||
                                      (x + 1 < w && g[static_cast<size_t>(x + 1)] > 0)
                                : gx < cap;
      if (base) {
        addBase(x);
      }
    }
    if (edgeIsSeed && g[static_cast<size_t>(w - 1)] > 0) {
      addBase(w);
    }
    if (spanTo > spanFrom) {
      envelope(spanFrom, spanTo);
    }
    visit(y, d.data());
  }
  return true;
}

}  // namespace stencil
