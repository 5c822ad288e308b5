// print_check: what an FDM print makes of a stencil model's openings.
//
//   print_check [options] model.stl
//
// The model (binary or ASCII STL, any layout) is sliced with PrusaSlicer
// (--export-gcode --dont-arrange, no skirt or brim, the profile given by the
// options), or its G-code is read from --gcode. Everything happens on a grid of
// --grid mm (default 0.0127, half a pixel of the tool's 1000 DPI):
//
// - designed openings: the model's section half-way up the sheet, filled
//   even-odd; every 4-connected empty area not reaching the grid's border;
// - printed holes: every extrusion move of the sheet's layers (those whose
//   slice plane, half a layer below the layer's top, lies in the sheet) drawn as
//   a stroke of its computed width w = dE*pi*d^2/4 / (L*h) + h*(1 - pi/4)
//   (d the filament diameter, L the move's length, h the layer height: the
//   slicer's own flow model, a rectangle with round sides); every 4-connected
//   unpainted area not reaching the border.
//
// Each opening is matched to the holes it overlaps: "vanished" (none),
// "merged" (a hole it shares with another opening) or "printed"; its printed
// area is the area of its holes (a shared hole split by the overlaps). Holes
// that overlap no opening are stray (specks below --min-stray). The nearest web of an opening is
// the narrowest material between it and any other opening.
//
// Standard output: one line of key=value figures. --table PATH writes one
// tab-separated row per opening; --picture PATH a PNG of the comparison
// (grey: material printed, white: holes in openings, red: opening area lost,
// blue: holes beyond the openings).
//
// Exit status: 0; 1 with --check when an opening vanished or merged; 2 on a
// usage, file or slicing error.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "print_check: %s\n", message.c_str());
  std::exit(2);
}

struct Vec3 {
  double X = 0, Y = 0, Z = 0;
};
struct Triangle {
  Vec3 V[3];
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail("cannot read " + path);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

float LoadFloat(const char* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Binary STL when the size matches its count field, ASCII otherwise.
std::vector<Triangle> ReadStl(const std::string& path) {
  const std::string data = ReadAll(path);
  std::vector<Triangle> out;
  if (data.size() >= 84) {
    uint32_t count;
    std::memcpy(&count, data.data() + 80, 4);
    if (data.size() == 84 + 50ull * count) {
      out.resize(count);
      for (uint32_t i = 0; i < count; ++i) {
        const char* rec = data.data() + 84 + 50ull * i + 12;
        for (int v = 0; v < 3; ++v) {
          out[i].V[v] = {LoadFloat(rec + 12 * v), LoadFloat(rec + 12 * v + 4),
                         LoadFloat(rec + 12 * v + 8)};
        }
      }
      return out;
    }
  }
  if (data.compare(0, 5, "solid") != 0) {
    Fail(path + ": neither a binary STL (size does not match its count) nor an ASCII one");
  }
  std::istringstream in(data);
  std::string word;
  Triangle t;
  int n = 0;
  while (in >> word) {
    if (word == "vertex") {
      Vec3 v;
      if (!(in >> v.X >> v.Y >> v.Z)) {
        Fail(path + ": bad vertex in the ASCII STL");
      }
      t.V[n++] = v;
      if (n == 3) {
        out.push_back(t);
        n = 0;
      }
    }
  }
  if (n != 0) {
    Fail(path + ": the ASCII STL ends inside a facet");
  }
  return out;
}

// The grid: cell (i, j) is the square of side Step whose centre is at
// (X0 + (i + 0.5) Step, Y0 + (j + 0.5) Step) in the model's millimetres.
struct Grid {
  double X0 = 0, Y0 = 0, Step = 0.0127;
  int64_t W = 0, H = 0;
  int64_t Cells() const { return W * H; }
  double CentreX(int64_t i) const { return X0 + (static_cast<double>(i) + 0.5) * Step; }
  double CentreY(int64_t j) const { return Y0 + (static_cast<double>(j) + 0.5) * Step; }
};

// A position in cells (already rounded) as an index, held within [-1, limit]
// so that any finite position converts.
int64_t ToCell(double cells, int64_t limit) {
  return static_cast<int64_t>(std::clamp(cells, -1.0, static_cast<double>(limit)));
}

// 1 where the model's section at height z holds material (even-odd), else 0.
// `oddRows` counts the rows whose crossings do not pair up (an open mesh).
std::vector<uint8_t> Section(const std::vector<Triangle>& tris, double z, const Grid& g,
                             int64_t& oddRows) {
  std::vector<std::pair<int64_t, double>> crossings;  // (row, x)
  for (const auto& t : tris) {
    Vec3 ends[2];
    int found = 0;
    for (int e = 0; e < 3; ++e) {
      const Vec3& a = t.V[e];
      const Vec3& b = t.V[(e + 1) % 3];
      if ((a.Z < z) != (b.Z < z) && found < 2) {
        const double s = (z - a.Z) / (b.Z - a.Z);
        ends[found++] = {a.X + s * (b.X - a.X), a.Y + s * (b.Y - a.Y), z};
      }
    }
    if (found != 2) {
      continue;
    }
    const Vec3& p = ends[0];
    const Vec3& q = ends[1];
    const double lo = std::min(p.Y, q.Y);
    const double hi = std::max(p.Y, q.Y);
    // Rows whose centre line y_c satisfies lo <= y_c < hi (half-open, so a
    // crossing at a shared end counts once).
    int64_t r0 = ToCell(std::ceil((lo - g.Y0) / g.Step - 0.5), g.H);
    int64_t r1 = ToCell(std::ceil((hi - g.Y0) / g.Step - 0.5), g.H) - 1;
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min<int64_t>(r1, g.H - 1);
    for (int64_t r = r0; r <= r1; ++r) {
      const double yc = g.CentreY(r);
      if (yc < lo || yc >= hi) {
        continue;
      }
      crossings.emplace_back(r, p.X + (yc - p.Y) * (q.X - p.X) / (q.Y - p.Y));
    }
  }
  std::sort(crossings.begin(), crossings.end());
  std::vector<uint8_t> material(static_cast<size_t>(g.Cells()), 0);
  oddRows = 0;
  for (size_t k = 0; k < crossings.size();) {
    size_t end = k;
    while (end < crossings.size() && crossings[end].first == crossings[k].first) {
      ++end;
    }
    const int64_t row = crossings[k].first;
    if ((end - k) % 2 != 0) {
      ++oddRows;
    }
    for (size_t m = k; m + 1 < end; m += 2) {
      // Cells whose centre x_c satisfies x_in <= x_c < x_out.
      int64_t i0 = ToCell(std::ceil((crossings[m].second - g.X0) / g.Step - 0.5), g.W);
      int64_t i1 = ToCell(std::ceil((crossings[m + 1].second - g.X0) / g.Step - 0.5), g.W) - 1;
      i0 = std::max<int64_t>(i0, 0);
      i1 = std::min<int64_t>(i1, g.W - 1);
      for (int64_t i = i0; i <= i1; ++i) {
        material[static_cast<size_t>(row * g.W + i)] = 1;
      }
    }
    k = end;
  }
  return material;
}

// Sets to 1 the cells whose centre lies within `radius` of the segment a-b.
void PaintStroke(std::vector<uint8_t>& paint, const Grid& g, double ax, double ay, double bx,
                 double by, double radius) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len = std::hypot(dx, dy);
  // The rectangle swept by the segment (a convex quad; empty for a point).
  double quad[4][2] = {};
  const bool hasQuad = len > 0;
  if (hasQuad) {
    const double nx = -dy / len * radius;
    const double ny = dx / len * radius;
    const double q[4][2] = {
        {ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
    std::memcpy(quad, q, sizeof quad);
  }
  const double ylo = std::min(ay, by) - radius;
  const double yhi = std::max(ay, by) + radius;
  const int64_t r0 = std::max<int64_t>(0, ToCell(std::ceil((ylo - g.Y0) / g.Step - 0.5), g.H));
  const int64_t r1 =
      std::min<int64_t>(g.H - 1, ToCell(std::floor((yhi - g.Y0) / g.Step - 0.5), g.H));
  for (int64_t r = r0; r <= r1; ++r) {
    const double yc = g.CentreY(r);
    double xl = std::numeric_limits<double>::infinity();
    double xr = -xl;
    for (const auto& [cx, cy] : {std::pair{ax, ay}, std::pair{bx, by}}) {
      const double h = radius * radius - (yc - cy) * (yc - cy);
      if (h >= 0) {
        const double s = std::sqrt(h);
        xl = std::min(xl, cx - s);
        xr = std::max(xr, cx + s);
      }
    }
    if (hasQuad) {
      for (int e = 0; e < 4; ++e) {
        const double* p = quad[e];
        const double* q = quad[(e + 1) % 4];
        if ((p[1] <= yc && q[1] >= yc) || (q[1] <= yc && p[1] >= yc)) {
          const double x = p[1] == q[1] ? p[0] : p[0] + (yc - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
          xl = std::min({xl, x, p[1] == q[1] ? q[0] : x});
          xr = std::max({xr, x, p[1] == q[1] ? q[0] : x});
        }
      }
    }
    if (xl > xr) {
      continue;
    }
    const int64_t i0 = std::max<int64_t>(0, ToCell(std::ceil((xl - g.X0) / g.Step - 0.5), g.W));
    const int64_t i1 =
        std::min<int64_t>(g.W - 1, ToCell(std::floor((xr - g.X0) / g.Step - 0.5), g.W));
    if (i0 <= i1) {
      std::memset(paint.data() + r * g.W + i0, 1, static_cast<size_t>(i1 - i0 + 1));
    }
  }
}

struct Move {
  double X0, Y0, X1, Y1, Width;
};

struct GcodeFigures {
  std::vector<Move> Sheet;  // extrusion moves of the sheet's layers
  int SheetLayers = 0;
  int Layers = 0;
  double WidthDiffMax = 0;  // largest |computed width - ;WIDTH:| over the sheet's moves
  double WidthDiffSum = 0;
  int64_t WidthChecked = 0;
};

std::optional<double> Word(std::string_view line, char letter) {
  for (size_t k = 0; k < line.size(); ++k) {
    if (line[k] == letter && (k == 0 || line[k - 1] == ' ')) {
      const std::string number(line.substr(k + 1, line.find(' ', k) - k - 1));
      char* end = nullptr;
      const double v = std::strtod(number.c_str(), &end);
      if (end == number.c_str()) {
        return std::nullopt;
      }
      return v;
    }
  }
  return std::nullopt;
}

// Reads the extrusion moves of the layers whose slice plane lies below `sheet`.
GcodeFigures ReadGcode(const std::string& path, double sheet, double filament) {
  std::ifstream in(path);
  if (!in) {
    Fail("cannot read " + path);
  }
  GcodeFigures out;
  const double filamentArea = std::numbers::pi * filament * filament / 4;
  double x = 0, y = 0, z = 0, e = 0;
  bool relativeXyz = false, relativeE = false;
  double commentHeight = 0;  // ;HEIGHT: of the current layer, 0 when not given
  double commentWidth = 0;   // the last ;WIDTH:
  double lastLayerZ = 0;     // the Z of the previous layer's extrusions
  double layerZ = -1;        // the Z of the current layer's extrusions, -1 before any
  bool layerIsSheet = false;
  std::string line;
  int64_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.rfind(";HEIGHT:", 0) == 0) {
      commentHeight = std::atof(line.c_str() + 8);
      continue;
    }
    if (line.rfind(";WIDTH:", 0) == 0) {
      commentWidth = std::atof(line.c_str() + 7);
      continue;
    }
    if (line.rfind(";LAYER_CHANGE", 0) == 0) {
      commentHeight = 0;
      continue;
    }
    const size_t semicolon = line.find(';');
    std::string_view code(line.data(), semicolon == std::string::npos ? line.size() : semicolon);
    while (!code.empty() && code.back() == ' ') {
      code.remove_suffix(1);
    }
    if (code.empty()) {
      continue;
    }
    const std::string_view command = code.substr(0, code.find(' '));
    if (command == "G90") {
      relativeXyz = false;
    } else if (command == "G91") {
      relativeXyz = true;
    } else if (command == "M82") {
      relativeE = false;
    } else if (command == "M83") {
      relativeE = true;
    } else if (command == "G92") {
      if (auto v = Word(code, 'E')) e = *v;
      if (auto v = Word(code, 'X')) x = *v;
      if (auto v = Word(code, 'Y')) y = *v;
      if (auto v = Word(code, 'Z')) z = *v;
    } else if (command == "G2" || command == "G3") {
      Fail(path + ":" + std::to_string(lineNo) + ": arc moves are not read (turn arc fitting off)");
    } else if (command == "G0" || command == "G1") {
      const double px = x, py = y, pe = e;
      auto axis = [&](char letter, double& value, bool relative) {
        if (auto v = Word(code, letter)) {
          value = relative ? value + *v : *v;
        }
      };
      axis('X', x, relativeXyz);
      axis('Y', y, relativeXyz);
      axis('Z', z, relativeXyz);
      axis('E', e, relativeE);
      const double de = e - pe;
      const double len = std::hypot(x - px, y - py);
      if (de <= 0 || len <= 0) {
        continue;
      }
      if (z != layerZ) {  // the first extrusion of a new layer
        lastLayerZ = layerZ < 0 ? 0 : layerZ;
        layerZ = z;
        const double h = commentHeight > 0 ? commentHeight : layerZ - lastLayerZ;
        layerIsSheet = layerZ - h / 2 < sheet;
        ++out.Layers;
        out.SheetLayers += layerIsSheet ? 1 : 0;
      }
      if (!layerIsSheet) {
        continue;
      }
      const double h = commentHeight > 0 ? commentHeight : layerZ - lastLayerZ;
      if (h <= 0) {
        continue;
      }
      const double width = de * filamentArea / (len * h) + h * (1 - std::numbers::pi / 4);
      if (!std::isfinite(width + px + py + x + y)) {
        Fail(path + ":" + std::to_string(lineNo) + ": a move beyond any number");
      }
      out.Sheet.push_back({px, py, x, y, width});
      if (commentWidth > 0) {
        const double diff = std::abs(width - commentWidth);
        out.WidthDiffMax = std::max(out.WidthDiffMax, diff);
        out.WidthDiffSum += diff;
        ++out.WidthChecked;
      }
    }
  }
  return out;
}

// 4-connected components of the cells equal to `empty`; components that reach
// the grid's border get label -2, other cells -1.
struct Components {
  std::vector<int32_t> Label;
  std::vector<int64_t> Area;  // cells per component
  int32_t Count = 0;
};

Components Label(const std::vector<uint8_t>& cells, const Grid& g, uint8_t empty) {
  struct Run {
    int64_t Row, Begin, End;  // [Begin, End)
  };
  std::vector<Run> runs;
  std::vector<size_t> rowStart(static_cast<size_t>(g.H) + 1, 0);
  for (int64_t r = 0; r < g.H; ++r) {
    rowStart[static_cast<size_t>(r)] = runs.size();
    const uint8_t* row = cells.data() + r * g.W;
    for (int64_t i = 0; i < g.W;) {
      if (row[i] != empty) {
        ++i;
        continue;
      }
      const int64_t b = i;
      while (i < g.W && row[i] == empty) {
        ++i;
      }
      runs.push_back({r, b, i});
    }
  }
  rowStart[static_cast<size_t>(g.H)] = runs.size();
  std::vector<size_t> parent(runs.size());
  for (size_t k = 0; k < parent.size(); ++k) {
    parent[k] = k;
  }
  auto find = [&](size_t k) {
    while (parent[k] != k) {
      parent[k] = parent[parent[k]];
      k = parent[k];
    }
    return k;
  };
  for (int64_t r = 1; r < g.H; ++r) {
    size_t a = rowStart[static_cast<size_t>(r - 1)];
    const size_t aEnd = rowStart[static_cast<size_t>(r)];
    for (size_t b = aEnd; b < rowStart[static_cast<size_t>(r + 1)]; ++b) {
      while (a < aEnd && runs[a].End <= runs[b].Begin) {
        ++a;
      }
      for (size_t m = a; m < aEnd && runs[m].Begin < runs[b].End; ++m) {
        parent[find(m)] = find(b);
      }
    }
  }
  std::vector<uint8_t> border(runs.size(), 0);
  for (size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].Row == 0 || runs[k].Row == g.H - 1 || runs[k].Begin == 0 || runs[k].End == g.W) {
      border[find(k)] = 1;
    }
  }
  Components out;
  out.Label.assign(static_cast<size_t>(g.Cells()), -1);
  std::vector<int32_t> id(runs.size(), -1);
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t root = find(k);
    int32_t label = -2;
    if (border[root] == 0) {
      if (id[root] < 0) {
        id[root] = out.Count++;
        out.Area.push_back(0);
      }
      label = id[root];
      out.Area[static_cast<size_t>(label)] += runs[k].End - runs[k].Begin;
    }
    std::fill(out.Label.begin() + runs[k].Row * g.W + runs[k].Begin,
              out.Label.begin() + runs[k].Row * g.W + runs[k].End, label);
  }
  return out;
}

// The nearest web of every opening (in cells): the nearest opening cell of
// every cell is found (exact Euclidean, two separable passes of the lower
// envelope of parabolas); across every pair of neighbouring cells whose
// nearest openings differ, the distance of those openings' cells less one
// cell is a web between the two. Infinite for an opening with no neighbour.
std::vector<double> NearestWebs(const std::vector<int32_t>& label, int32_t count, const Grid& g) {
  const int64_t W = g.W, H = g.H;
  const int32_t farAbove = std::numeric_limits<int32_t>::min() / 2;
  const int32_t farBelow = std::numeric_limits<int32_t>::max() / 2;
  // Columns: the nearest seed row in the same column (farAbove/farBelow when none).
  std::vector<int32_t> nearestRow(static_cast<size_t>(g.Cells()));
  for (int64_t i = 0; i < W; ++i) {
    int32_t last = farAbove;
    for (int64_t j = 0; j < H; ++j) {
      if (label[static_cast<size_t>(j * W + i)] >= 0) last = static_cast<int32_t>(j);
      nearestRow[static_cast<size_t>(j * W + i)] = last;
    }
    last = farBelow;
    for (int64_t j = H - 1; j >= 0; --j) {
      if (label[static_cast<size_t>(j * W + i)] >= 0) last = static_cast<int32_t>(j);
      int32_t& best = nearestRow[static_cast<size_t>(j * W + i)];
      if (static_cast<int64_t>(last) - j < j - static_cast<int64_t>(best)) best = last;
    }
  }
  std::vector<double> web(static_cast<size_t>(count), INFINITY);
  auto consider = [&](int64_t fp, int64_t fq) {
    if (fp < 0 || fq < 0) {
      return;
    }
    const int32_t a = label[static_cast<size_t>(fp)];
    const int32_t b = label[static_cast<size_t>(fq)];
    if (a == b) {
      return;
    }
    const double d =
        std::hypot(static_cast<double>(fp % W - fq % W), static_cast<double>(fp / W - fq / W)) - 1;
    web[static_cast<size_t>(a)] = std::min(web[static_cast<size_t>(a)], d);
    web[static_cast<size_t>(b)] = std::min(web[static_cast<size_t>(b)], d);
  };
  // Rows: minimise (x - x')^2 + f(x'), f the column distance squared; the
  // nearest cells of this row and the one before.
  std::vector<int64_t> row(static_cast<size_t>(W)), before(static_cast<size_t>(W), -1);
  std::vector<double> f(static_cast<size_t>(W));
  std::vector<int64_t> v(static_cast<size_t>(W));
  std::vector<double> zb(static_cast<size_t>(W) + 1);
  auto meet = [&](int64_t p, int64_t q) {  // where the parabolas of columns q < p cross
    const double dp = static_cast<double>(p), dq = static_cast<double>(q);
    return ((f[static_cast<size_t>(p)] + dp * dp) - (f[static_cast<size_t>(q)] + dq * dq)) /
           (2.0 * (dp - dq));
  };
  for (int64_t j = 0; j < H; ++j) {
    int64_t k = -1;
    for (int64_t i = 0; i < W; ++i) {
      const int64_t r = nearestRow[static_cast<size_t>(j * W + i)];
      if (r < 0 || r >= H) {
        continue;
      }
      f[static_cast<size_t>(i)] = static_cast<double>((r - j) * (r - j));
      while (k >= 0 && meet(i, v[static_cast<size_t>(k)]) <= zb[static_cast<size_t>(k)]) {
        --k;
      }
      ++k;
      v[static_cast<size_t>(k)] = i;
      zb[static_cast<size_t>(k)] = k == 0 ? -INFINITY : meet(i, v[static_cast<size_t>(k - 1)]);
    }
    if (k < 0) {
      std::fill(row.begin(), row.end(), -1);
    } else {
      int64_t m = 0;
      for (int64_t i = 0; i < W; ++i) {
        while (m < k && zb[static_cast<size_t>(m + 1)] < static_cast<double>(i)) {
          ++m;
        }
        const int64_t col = v[static_cast<size_t>(m)];
        row[static_cast<size_t>(i)] = nearestRow[static_cast<size_t>(j * W + col)] * W + col;
      }
    }
    for (int64_t i = 0; i < W; ++i) {
      if (i + 1 < W) consider(row[static_cast<size_t>(i)], row[static_cast<size_t>(i + 1)]);
      consider(before[static_cast<size_t>(i)], row[static_cast<size_t>(i)]);
    }
    std::swap(row, before);
  }
  return web;
}

bool WritePicture(const std::string& path, const Grid& g, const std::vector<uint8_t>& paint,
                  const std::vector<int32_t>& opening, const std::vector<int32_t>& hole) {
  std::vector<uint8_t> rgb(static_cast<size_t>(g.Cells()) * 3);
  for (int64_t j = 0; j < g.H; ++j) {
    for (int64_t i = 0; i < g.W; ++i) {
      const size_t c = static_cast<size_t>(j * g.W + i);
      // Row 0 of the picture is the model's largest y: seen from above.
      uint8_t* p = rgb.data() + (static_cast<size_t>((g.H - 1 - j) * g.W + i)) * 3;
      const bool inOpening = opening[c] >= 0;
      const bool inHole = hole[c] >= 0;
      uint8_t r = 0, gr = 0, b = 0;
      if (inOpening && inHole) {
        r = gr = b = 255;
      } else if (inOpening) {
        r = 230, gr = 40, b = 40;
      } else if (inHole) {
        r = 60, gr = 110, b = 240;
      } else if (paint[c] != 0) {
        r = gr = b = 120;
      }
      p[0] = r, p[1] = gr, p[2] = b;
    }
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(g.W);
  png.height = static_cast<png_uint_32>(g.H);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// Runs argv, its output into `logPath`; the exit status, or -1.
int Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

void Usage() {
  std::fputs(
      "usage: print_check [options] model.stl\n"
      "  --nozzle=MM               nozzle diameter (default 0.4)\n"
      "  --layer-height=MM         layer height (default 0.1)\n"
      "  --first-layer-height=MM   first layer height (default: the layer height)\n"
      "  --perimeter-generator=G   classic or arachne (default classic)\n"
      "  --perimeters=N            perimeters per layer (default 2)\n"
      "  --fill-density=PERCENT    infill density (default 100%)\n"
      "  --fill-pattern=NAME       infill pattern (default rectilinear)\n"
      "  --filament=MM             filament diameter (default 1.75)\n"
      "  --slicer-arg=ARG          one more argument for the slicer (repeatable)\n"
      "  --slicer=PATH             the slicer (default prusa-slicer)\n"
      "  --gcode=PATH              read this G-code instead of slicing\n"
      "  --keep-gcode=PATH         keep the slicer's G-code there\n"
      "  --sheet-height=MM         the sheet's height (default: the lowest vertex above the "
      "bottom)\n"
      "  --grid=MM                 grid step (default 0.0127)\n"
      "  --min-stray=MM2           smaller stray holes count as specks (default 0.001)\n"
      "  --table=PATH              per-opening table (tab-separated)\n"
      "  --picture=PATH            PNG of designed openings against printed holes\n"
      "  --check                   exit 1 unless every opening prints on its own\n",
      stderr);
}

bool ParseNumber(std::string_view text, double& out) {
  const std::string s(text);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}

std::string Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  const double pos = q * static_cast<double>(values.size() - 1);
  const size_t lo = static_cast<size_t>(pos);
  const size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (pos - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

}  // namespace

int main(int argc, char** argv) {
  double nozzle = 0.4, layerHeight = 0.1, firstLayerHeight = 0, filament = 1.75;
  double perimeters = 2, grid = 0.0127, sheetHeight = 0, minStray = 0.001;
  std::string generator = "classic", fillDensity = "100%", fillPattern = "rectilinear";
  std::string slicer = "prusa-slicer";
  std::string gcodePath, keepGcode, tablePath, picturePath, modelPath;
  std::vector<std::string> slicerArgs;
  bool check = false;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    auto text = [&](std::string_view name, std::string& out) {
      if (arg.substr(0, name.size()) != name) {
        return false;
      }
      out = arg.substr(name.size());
      return true;
    };
    auto number = [&](std::string_view name, double& out, double lowest) {
      if (arg.substr(0, name.size()) != name) {
        return false;
      }
      if (!ParseNumber(arg.substr(name.size()), out) || out < lowest) {
        Fail("bad value in " + std::string(arg));
      }
      return true;
    };
    std::string extra;
    if (arg == "--check") {
      check = true;
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (number("--nozzle=", nozzle, 1e-3) || number("--layer-height=", layerHeight, 1e-3) ||
               number("--first-layer-height=", firstLayerHeight, 1e-3) ||
               number("--filament=", filament, 1e-3) || number("--perimeters=", perimeters, 0) ||
               number("--grid=", grid, 1e-4) || number("--min-stray=", minStray, 0) ||
               number("--sheet-height=", sheetHeight, 1e-4) ||
               text("--perimeter-generator=", generator) || text("--fill-density=", fillDensity) ||
               text("--fill-pattern=", fillPattern) || text("--slicer=", slicer) ||
               text("--gcode=", gcodePath) || text("--keep-gcode=", keepGcode) ||
               text("--table=", tablePath) || text("--picture=", picturePath)) {
    } else if (text("--slicer-arg=", extra)) {
      slicerArgs.push_back(extra);
    } else if (arg.substr(0, 1) == "-") {
      Usage();
      Fail("unknown option " + std::string(arg));
    } else if (modelPath.empty()) {
      modelPath = arg;
    } else {
      Usage();
      Fail("one model only");
    }
  }
  if (modelPath.empty()) {
    Usage();
    Fail("no model given");
  }
  if (generator != "classic" && generator != "arachne") {
    Fail("--perimeter-generator is classic or arachne");
  }
  if (firstLayerHeight == 0) {
    firstLayerHeight = layerHeight;
  }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<Triangle> tris = ReadStl(modelPath);
  if (tris.empty()) {
    Fail(modelPath + ": no triangles");
  }
  double minX = INFINITY, minY = INFINITY, minZ = INFINITY;
  double maxX = -INFINITY, maxY = -INFINITY, maxZ = -INFINITY;
  for (const auto& t : tris) {
    for (const auto& v : t.V) {
      minX = std::min(minX, v.X), maxX = std::max(maxX, v.X);
      minY = std::min(minY, v.Y), maxY = std::max(maxY, v.Y);
      minZ = std::min(minZ, v.Z), maxZ = std::max(maxZ, v.Z);
    }
  }
  if (!std::isfinite(minX + maxX + minY + maxY + minZ + maxZ) || maxZ <= minZ) {
    Fail(modelPath + ": the model is flat or holds non-finite coordinates");
  }
  if (sheetHeight == 0) {
    sheetHeight = maxZ - minZ;
    for (const auto& t : tris) {
      for (const auto& v : t.V) {
        if (v.Z - minZ > 1e-6) {
          sheetHeight = std::min(sheetHeight, v.Z - minZ);
        }
      }
    }
  }

  // The section plane half-way up the sheet, nudged off any vertex height.
  double sectionZ = minZ + sheetHeight / 2;
  for (bool onVertex = true; onVertex;) {
    onVertex = false;
    for (const auto& t : tris) {
      for (const auto& v : t.V) {
        onVertex = onVertex || v.Z == sectionZ;
      }
    }
    if (onVertex) {
      sectionZ = std::nextafter(sectionZ + sheetHeight * 1e-6, INFINITY);
    }
  }

  Grid g;
  g.Step = grid;
  const double margin = 1.0;
  g.X0 = minX - margin;
  g.Y0 = minY - margin;
  const double columns = std::ceil((maxX - minX + 2 * margin) / grid);
  const double rows = std::ceil((maxY - minY + 2 * margin) / grid);
  if (columns * rows > 3e9) {
    Fail("a grid of " + Fixed(columns, 0) + " x " + Fixed(rows, 0) +
         " cells is too large: pass a coarser --grid");
  }
  g.W = static_cast<int64_t>(columns);
  g.H = static_cast<int64_t>(rows);

  // Slice.
  std::string tempDir;
  double sliceSeconds = 0;
  if (gcodePath.empty()) {
    char pattern[] = "/tmp/print_check.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      Fail("cannot make a temporary directory");
    }
    tempDir = pattern;
    gcodePath = keepGcode.empty() ? tempDir + "/model.gcode" : keepGcode;
    const double bedW = std::max(200.0, maxX + 10), bedH = std::max(200.0, maxY + 10);
    std::vector<std::string> cmd = {
        slicer,
        "--export-gcode",
        "--dont-arrange",
        "--skirts",
        "0",
        "--brim-width",
        "0",
        "--bed-shape",
        "0x0," + Fixed(bedW, 0) + "x0," + Fixed(bedW, 0) + "x" + Fixed(bedH, 0) + ",0x" +
            Fixed(bedH, 0),
        "--nozzle-diameter",
        Fixed(nozzle, 4),
        "--filament-diameter",
        Fixed(filament, 4),
        "--layer-height",
        Fixed(layerHeight, 4),
        "--first-layer-height",
        Fixed(firstLayerHeight, 4),
        // Auto (from the nozzle) rather than the bare defaults' 200 % of the layer height.
        "--first-layer-extrusion-width",
        "0",
        "--perimeter-generator",
        generator,
        "--perimeters",
        std::to_string(static_cast<int>(perimeters)),
        "--fill-density",
        fillDensity,
        "--fill-pattern",
        fillPattern,
    };
    cmd.insert(cmd.end(), slicerArgs.begin(), slicerArgs.end());
    cmd.insert(cmd.end(), {"--output", gcodePath, modelPath});
    const std::string log = tempDir + "/slicer.log";
    const auto t0 = std::chrono::steady_clock::now();
    const int status = Spawn(cmd, log);
    sliceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != 0) {
      const std::string text =
          status < 0 ? "could not be run"
                     : "failed (status " + std::to_string(status) + "): " + ReadAll(log);
      std::remove(log.c_str());
      std::remove(gcodePath.c_str());
      rmdir(tempDir.c_str());
      Fail(slicer + " " + text);
    }
  }

  const GcodeFigures gcode = ReadGcode(gcodePath, sheetHeight, filament);
  if (!tempDir.empty()) {
    if (keepGcode.empty()) {
      std::remove(gcodePath.c_str());
    }
    std::remove((tempDir + "/slicer.log").c_str());
    rmdir(tempDir.c_str());
  }
  if (gcode.Sheet.empty()) {
    Fail(gcodePath + ": no extrusion in the sheet's layers");
  }

  int64_t oddRows = 0;
  std::vector<uint8_t> material = Section(tris, sectionZ, g, oddRows);

  // Placement: --dont-arrange keeps the model's coordinates; a G-code made
  // otherwise (centred on the bed) is moved back by the difference of the
  // centres of the sheet's extrusion and of the model.
  double ex0 = INFINITY, ex1 = -INFINITY, ey0 = INFINITY, ey1 = -INFINITY;
  for (const auto& m : gcode.Sheet) {
    ex0 = std::min({ex0, m.X0, m.X1}), ex1 = std::max({ex1, m.X0, m.X1});
    ey0 = std::min({ey0, m.Y0, m.Y1}), ey1 = std::max({ey1, m.Y0, m.Y1});
  }
  double dx = (minX + maxX) / 2 - (ex0 + ex1) / 2;
  double dy = (minY + maxY) / 2 - (ey0 + ey1) / 2;
  if (std::hypot(dx, dy) < 0.5) {
    dx = dy = 0;
  }

  std::vector<uint8_t> paint(static_cast<size_t>(g.Cells()), 0);
  for (const auto& m : gcode.Sheet) {
    PaintStroke(paint, g, m.X0 + dx, m.Y0 + dy, m.X1 + dx, m.Y1 + dy, m.Width / 2);
  }

  const Components openings = Label(material, g, 0);
  material.clear();
  material.shrink_to_fit();
  Components holes = Label(paint, g, 0);

  // Overlaps of openings and holes, one entry per (opening, hole) pair.
  const double cellArea = grid * grid;
  std::vector<std::vector<std::pair<int32_t, int64_t>>> overlaps(
      static_cast<size_t>(openings.Count));
  std::vector<std::vector<std::pair<int32_t, int64_t>>> holeOpenings(
      static_cast<size_t>(holes.Count));
  for (int64_t c = 0; c < g.Cells(); ++c) {
    const int32_t o = openings.Label[static_cast<size_t>(c)];
    const int32_t h = holes.Label[static_cast<size_t>(c)];
    if (o < 0 || h < 0) {
      continue;
    }
    auto& mine = overlaps[static_cast<size_t>(o)];  // a few holes per opening at most
    auto it = std::find_if(mine.begin(), mine.end(), [&](const auto& e) { return e.first == h; });
    if (it == mine.end()) {
      mine.emplace_back(h, 1);
    } else {
      ++it->second;
    }
  }
  for (int32_t o = 0; o < openings.Count; ++o) {
    for (const auto& [h, n] : overlaps[static_cast<size_t>(o)]) {
      holeOpenings[static_cast<size_t>(h)].emplace_back(o, n);
    }
  }

  // Centroids.
  std::vector<double> sx(static_cast<size_t>(openings.Count), 0);
  std::vector<double> sy(static_cast<size_t>(openings.Count), 0);
  for (int64_t j = 0; j < g.H; ++j) {
    for (int64_t i = 0; i < g.W; ++i) {
      const int32_t o = openings.Label[static_cast<size_t>(j * g.W + i)];
      if (o >= 0) {
        sx[static_cast<size_t>(o)] += g.CentreX(i);
        sy[static_cast<size_t>(o)] += g.CentreY(j);
      }
    }
  }

  if (!picturePath.empty() && !WritePicture(picturePath, g, paint, openings.Label, holes.Label)) {
    Fail("cannot write " + picturePath);
  }
  paint.clear();
  paint.shrink_to_fit();

  holes.Label.clear();
  holes.Label.shrink_to_fit();
  const std::vector<double> web = NearestWebs(openings.Label, openings.Count, g);

  // Per opening.
  int64_t printed = 0, merged = 0, vanished = 0;
  std::vector<double> ratios;
  std::string table =
      "id\tx_mm\ty_mm\tdesigned_mm2\tprinted_mm2\tratio\tstatus\tholes\tshared\tweb_mm\n";
  for (int32_t o = 0; o < openings.Count; ++o) {
    const auto& mine = overlaps[static_cast<size_t>(o)];
    double area = 0;
    int64_t shared = 0;
    for (const auto& [h, n] : mine) {
      const auto& members = holeOpenings[static_cast<size_t>(h)];
      int64_t total = 0;
      for (const auto& [other, m] : members) {
        total += m;
      }
      area += static_cast<double>(holes.Area[static_cast<size_t>(h)]) * static_cast<double>(n) /
              static_cast<double>(total) * cellArea;
      shared += static_cast<int64_t>(members.size()) - 1;
    }
    const double designed = static_cast<double>(openings.Area[static_cast<size_t>(o)]) * cellArea;
    const char* status = mine.empty() ? "vanished" : shared > 0 ? "merged" : "printed";
    (mine.empty() ? vanished : shared > 0 ? merged : printed) += 1;
    ratios.push_back(area / designed);
    const double count = static_cast<double>(openings.Area[static_cast<size_t>(o)]);
    const double w = web[static_cast<size_t>(o)];
    table += std::to_string(o + 1) + "\t" + Fixed(sx[static_cast<size_t>(o)] / count, 4) + "\t" +
             Fixed(sy[static_cast<size_t>(o)] / count, 4) + "\t" + Fixed(designed, 6) + "\t" +
             Fixed(area, 6) + "\t" + Fixed(area / designed, 4) + "\t" + status + "\t" +
             std::to_string(mine.size()) + "\t" + std::to_string(shared) + "\t" +
             (std::isfinite(w) ? Fixed(w * grid, 4) : std::string("-")) + "\n";
  }
  int64_t strayHoles = 0, specks = 0, mergeHoles = 0;
  double strayArea = 0;
  for (int32_t h = 0; h < holes.Count; ++h) {
    const size_t members = holeOpenings[static_cast<size_t>(h)].size();
    if (members == 0) {
      const double area = static_cast<double>(holes.Area[static_cast<size_t>(h)]) * cellArea;
      (area < minStray ? specks : strayHoles) += 1;
      strayArea += area;
    }
    mergeHoles += members > 1 ? 1 : 0;
  }
  if (!tablePath.empty()) {
    std::ofstream out(tablePath, std::ios::binary);
    out << table;
    if (!out.flush()) {
      Fail("cannot write " + tablePath);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "openings=%d printed=%lld merged=%lld vanished=%lld merge_holes=%lld stray_holes=%lld "
      "specks=%lld stray_mm2=%s ratio_median=%s ratio_p10=%s ratio_min=%s sheet_height=%s "
      "sheet_layers=%d "
      "layers=%d moves=%zu width_diff_mean=%s width_diff_max=%s section_odd_rows=%lld "
      "offset=%s,%s grid=%s cells=%lldx%lld slice_s=%s total_s=%s\n",
      openings.Count, static_cast<long long>(printed), static_cast<long long>(merged),
      static_cast<long long>(vanished), static_cast<long long>(mergeHoles),
      static_cast<long long>(strayHoles), static_cast<long long>(specks),
      Fixed(strayArea, 4).c_str(), Fixed(Quantile(ratios, 0.5), 4).c_str(),
      Fixed(Quantile(ratios, 0.1), 4).c_str(), Fixed(Quantile(ratios, 0), 4).c_str(),
      Fixed(sheetHeight, 4).c_str(), gcode.SheetLayers, gcode.Layers, gcode.Sheet.size(),
      Fixed(gcode.WidthChecked ? gcode.WidthDiffSum / static_cast<double>(gcode.WidthChecked) : 0,
            4)
          .c_str(),
      Fixed(gcode.WidthDiffMax, 4).c_str(), static_cast<long long>(oddRows), Fixed(dx, 3).c_str(),
      Fixed(dy, 3).c_str(), Fixed(grid, 5).c_str(), static_cast<long long>(g.W),
      static_cast<long long>(g.H), Fixed(sliceSeconds, 2).c_str(), Fixed(seconds, 2).c_str());
  return check && (merged > 0 || vanished > 0) ? 1 : 0;
}
