// Render: a file painted white on black into a bi-level raster, placed in its
// millimetre frame.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "gerber/error.h"
#include "gerber/model.h"
#include "raster/extent.h"
#include "raster/raster.h"

namespace raster {

// Paints `file` in the millimetre frame `area` (or its own Extent) at `dpi`
// dots per inch, whatever the file's unit: files of either unit rendered in
// one frame give rasters of one size that line up pixel for pixel. Dark
// objects paint white, clear ones black, in file order; the raster carries
// its frame (pixel pitch 25.4 / dpi, top-left corner (MinX, MaxY)). An error
// names the frame size it cannot make, or the object count when step and
// repeat and block apertures would replicate more than walk::kMaxObjects
// commands, or the painting budget (PaintBudget) when the objects would need
// more work than it allows; running out of memory while painting is an error
// too, never a dropped object.
//
// With `centreLines` every dark draw, arc and region edge also paints the
// pixels its centre line passes through (4-connected): a line narrower than
// a pixel then stays one closed line at any resolution, as a board outline
// must. Without it only the pixel-centre rule paints.
struct RenderOptions {
  bool CentreLines = false;
};
gerber::Expected<Raster> Render(const gerber::GerberFile& file, double dpi,
                                const std::optional<Bounds>& area = std::nullopt,
                                const RenderOptions& options = {});

// The width and height of the frame Render makes of `area` at `dpi`, or
// nothing when it would refuse to make one (the frame error Render gives).
std::optional<std::pair<int64_t, int64_t>> FrameSize(const Bounds& area, double dpi);

// The painting budget: the work Render may spend painting, in pixels, where
// an object costs the pixels of its pieces' bounding boxes within the frame
// (each contour also eight per row each edge crosses, each piece of an
// aperture 256 more, each flash along a stroke at least 1,024), every flash,
// stamp along a stroke and replicated copy counted. Real boards spend well under
// one pixel per frame pixel; the budget stops inputs whose painting would
// run for minutes (thousands of copies of a large pad, say).
inline constexpr int64_t kPaintPixelsPerFramePixel = 64;
inline constexpr int64_t kPaintPixelsPerCommand = 256;
// `commands` counts every copy of step and repeat and block apertures.
double PaintBudget(int64_t width, int64_t height, uint64_t commands);

}  // namespace raster
