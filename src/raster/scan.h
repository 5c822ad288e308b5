// The scanline filler: a shape in pixel coordinates becomes the spans of the
// pixels whose centres lie inside it, by the pixel rule of raster/geometry.h.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/geometry.h"
#include "raster/raster.h"

namespace raster::geom {

// The smallest window holding every pixel the shape's solid part can paint,
// intersected with `clip`. Empty when the shape is empty or outside.
Window PixelBounds(const Shape& shape, const Window& clip);

// Receives the painted spans of one scan: pixels [x0, x1) of `row`, with
// x0 < x1, inside the window, rows in increasing order.
class SpanSink {
 public:
  virtual void Span(int64_t row, int64_t x0, int64_t x1) = 0;

 protected:
  ~SpanSink() = default;
};

// Paints every span with `value` at (x + dx, row + dy), unchecked: the scan's
// window, shifted, must lie within the raster.
class RasterSpanSink final : public SpanSink {
 public:
  RasterSpanSink(Raster& raster, uint8_t value, int64_t dx = 0, int64_t dy = 0)
      : raster_(raster), white_(value != Raster::kBlack), dx_(dx), dy_(dy) {}
  void Span(int64_t row, int64_t x0, int64_t x1) override {
    raster_.PaintSpan(row + dy_, x0 + dx_, x1 + dx_, white_);
  }

 private:
  Raster& raster_;
  bool white_;
  int64_t dx_, dy_;
};

// Emits the pixel spans of `shape` (in pixel coordinates) within `window`.
void ScanShape(const Shape& shape, const Window& window, SpanSink& sink);

// Paints the pixels of the shape (pixel coordinates) with `value`.
void FillShape(Raster& raster, const Shape& shape, uint8_t value);
// Paints the union of the contours (pixel coordinates, each nonzero-filled).
void FillPolygons(Raster& raster, const std::vector<Contour>& contours, uint8_t value);

// A list of painted spans, relative to an integer origin.
struct PixelSpan {
  int64_t Row = 0, X0 = 0, X1 = 0;
};
using SpanList = std::vector<PixelSpan>;

// Paints every span shifted by (dx, dy), clipped to the raster.
void Blit(Raster& raster, const SpanList& spans, int64_t dx, int64_t dy, uint8_t value);

// Paints every pixel the segment from a to b (pixel coordinates) passes
// through, a 4-connected path from the pixel of a to the pixel of b, within
// the raster; a segment that only touches a pixel's corner takes one of the
// two pixels beside it. Returns the pixels visited (the work).
int64_t TraceSegment(Raster& raster, Point a, Point b, uint8_t value);

}  // namespace raster::geom
