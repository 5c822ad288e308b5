/*
 * Paints circles, rectangles, apertures and strokes straight into a raster, one SetPixel call at a
 * time. Lengths reach it in file units and are multiplied by scale, while positions are already
 * pixels; each product is cut to a whole number before it is used. drawLine and drawLineStamps
 * turn a stroke into a row of positions and hand each to drawAperture, which ends in drawCircle or
 * fillRect. Nothing is kept between calls, so later shapes simply overwrite earlier ones and the
 * order of calls decides the picture.
 */
#include "gerber/reference_painter.h"

#include <cmath>
#include <utility>

namespace reference {

namespace {

// Cuts toward zero, not down: 2.9 gives 2 and -2.9 gives -2. The value must fit int64_t, as the
// cast is undefined for NaN or anything larger.
int64_t trunc(double v) {
  return static_cast<int64_t>(v);
}

// The half-open rectangle from (x0, y0) to (x1, y1), normalised, pixel by pixel.
void fillRect(gerber::Raster& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value) {
  // Corners may come in either order, since a negative size reverses them and the loops below
  // would then run zero times.
  if (x0 > x1) {
    std::swap(x0, x1);
  }
  if (y0 > y1) {
    std::swap(y0, y1);
  }
  for (int64_t row = y0; row < y1; ++row) {
    for (int64_t col = x0; col < x1; ++col) {
      img.SetPixel(col, row, value);
    }
  }
}

}  // namespace

void drawCircle(gerber::Raster& img, int64_t x0, int64_t y0, int64_t r, uint8_t value) {
  for (int64_t dy = -r; dy <= r; ++dy) {
    for (int64_t dx = -r; dx <= r; ++dx) {
      // The edge counts as inside, so radius 0 still paints the centre pixel and radius 2 paints
      // 13. A negative radius paints nothing.
      if (dx * dx + dy * dy <= r * r) {
        img.SetPixel(x0 + dx, y0 + dy, value);
      }
    }
  }
}

void drawAperture(const gerber::GerberFile& file, gerber::Raster& img, int64_t x, int64_t y,
                  const gerber::Aperture& ap, double scale, uint8_t value) {
  const auto& m = ap.Modifiers;
  if (ap.Type.size() == 1 && ap.Type[0] == 'C') {
    if (m.size() >= 1) {
      reference::drawCircle(img, x, y, trunc(scale * m[0] * 0.5), value);
    }
    return;
  }
  if (ap.Type.size() == 1 && (ap.Type[0] == 'R' || ap.Type[0] == 'O')) {
    if (m.size() >= 2) {
      // Truncation comes before halving: 0.5 at scale 10 gives 5, halved to 2, so columns x - 2 to
      // x + 1 are painted. A size of one pixel halves to 0 and paints nothing.
      const int64_t w = trunc(m[0] * scale);
      const int64_t h = trunc(m[1] * scale);
      fillRect(img, x - w / 2, y - h / 2, x + w / 2, y + h / 2, value);
    }
    return;
  }
  const auto macro = file.State.Macros.find(ap.Type);
  if (macro == file.State.Macros.end()) {
    return;
  }
  for (const auto& prim : macro->second.Primitives) {
    const auto& pm = prim.Modifiers;
    if (prim.Code == 1 && pm.size() >= 4) {
      const double dia = pm[1];
      const double cx = pm[2];
      const double cy = pm[3];
      const int64_t px = x + trunc(cx * scale);
      // Offsets point up in the file but rows count downwards, hence the minus: -0.5 at scale 10
      // lands five rows below y.
      const int64_t py = y - trunc(cy * scale);
      reference::drawCircle(img, px, py, trunc(dia * scale * 0.5), value);
    } else if (prim.Code == 21 && pm.size() >= 6) {
      double width = pm[1];
      double height = pm[2];
      const double cx = pm[3];
      const double cy = pm[4];
      // fmod keeps the sign of its argument, so -90 stays -90 here and becomes 270 below.
      double rot = std::fmod(pm[5], 360.0);
      if (rot < 0) {
        rot += 360;
      }
      if (std::fabs(rot - 90) < 1 || std::fabs(rot - 270) < 1) {
        std::swap(width, height);
      }
      const int64_t w = trunc(width * scale);
      const int64_t h = trunc(height * scale);
      const int64_t icx = x + trunc(cx * scale);
      const int64_t icy = y - trunc(cy * scale);
      const int64_t rx = w / 2;
      const int64_t ry = h / 2;
      fillRect(img, icx - rx, icy - ry, icx + rx, icy + ry, value);
    }
  }
}

int64_t strokeSteps(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const auto dx = static_cast<double>(x2 - x1);
  const auto dy = static_cast<double>(y2 - y1);
  const double dist = std::sqrt(dx * dx + dy * dy);
  return trunc(dist);
}

// The two ends must differ: with zero steps t would be 0 / 0. From (0, 0) to (3, 4) there are 5
// steps, and stamp 2 has t = 0.4, so (1.2, 1.6) is cut to (1, 1).
std::pair<int64_t, int64_t> stampAt(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t i) {
  const auto dx = static_cast<double>(x2 - x1);
  const auto dy = static_cast<double>(y2 - y1);
  const int64_t steps = strokeSteps(x1, y1, x2, y2);
  const double t = static_cast<double>(i) / static_cast<double>(steps);
  const int64_t x = trunc(static_cast<double>(x1) + t * dx);
  const int64_t y = trunc(static_cast<double>(y1) + t * dy);
  return {x, y};
}

void drawLineStamps(const gerber::GerberFile& file, gerber::Raster& img, int64_t x1, int64_t y1,
                    int64_t x2, int64_t y2, const gerber::Aperture& ap, double scale, int64_t first,
                    int64_t last) {
  for (int64_t i = first; i <= last; ++i) {
    const auto [x, y] = stampAt(x1, y1, x2, y2, i);
    drawAperture(file, img, x, y, ap, scale);
  }
}

void drawLine(const gerber::GerberFile& file, gerber::Raster& img, int64_t x1, int64_t y1,
              int64_t x2, int64_t y2, const gerber::Aperture& ap, double scale, uint8_t value) {
  const auto dx = static_cast<double>(x2 - x1);
  const auto dy = static_cast<double>(y2 - y1);
  const int64_t steps = strokeSteps(x1, y1, x2, y2);
  // Whole-pixel ends are at least 1 apart unless they are equal, so this catches just the
  // zero-length stroke and keeps the division below defined.
  if (steps == 0) {
    drawAperture(file, img, x1, y1, ap, scale, value);
    return;
  }
  for (int64_t i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(steps);
    const int64_t x = trunc(static_cast<double>(x1) + t * dx);
    const int64_t y = trunc(static_cast<double>(y1) + t * dy);
    drawAperture(file, img, x, y, ap, scale, value);
  }
}

}  // namespace reference
