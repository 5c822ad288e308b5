// Render: a file painted white on black into a bi-level raster, placed in its
// millimetre frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gerber/error.h"
#include "gerber/model.h"
#include "raster/extent.h"
#include "raster/geometry.h"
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

// A file's objects recorded once, with the box of frame pixels each may
// paint, so that windows of the frame Render makes of `area` at `dpi` can be
// painted again, each with only the objects whose boxes meet it: the pixels
// come out as Render paints them (up to the rounding of the window's offset).
// The file must outlive it.
class WindowPainter {
 public:
  // Nothing when a window cannot be painted from its objects alone (a
  // negative image), the frame is one Render refuses, or the objects would
  // replicate more than walk::kMaxObjects commands or hold more than
  // `maxBytes` once recorded.
  static std::optional<WindowPainter> Record(const gerber::GerberFile& file, double dpi,
                                             const Bounds& area, int64_t maxBytes);

  WindowPainter(WindowPainter&&) noexcept;
  WindowPainter& operator=(WindowPainter&&) noexcept;
  ~WindowPainter();

  // The frame's size in pixels.
  geom::Window Frame() const;

  // Windows of the frame, in no particular order, that hold every pixel a dark
  // object may paint; no pixel of one touches a pixel of another, diagonally
  // included, so every 8-connected set of white pixels lies in one of them.
  std::vector<geom::Window> DarkAreas() const;

  // What one thread paints with (its scratch state); threads painting at
  // once each use their own.
  class Brush {
   public:
    Brush(Brush&&) noexcept;
    Brush& operator=(Brush&&) noexcept;
    ~Brush();

   private:
    friend class WindowPainter;
    struct Tools;
    explicit Brush(std::unique_ptr<Tools> tools);
    std::unique_ptr<Tools> t_;
  };
  Brush MakeBrush() const;

  // Window `w` (within Frame()) painted: pixel (x, y) of the result is frame
  // pixel (w.X0 + x, w.Y0 + y). An error when the painting passes the budget
  // a Render of the window with its objects would have (an object reaching
  // far beyond the window may cost more than the window's pixels), or memory
  // runs out.
  // `spare`, a raster painted before, lends its memory when it holds enough.
  gerber::Expected<Raster> Paint(const geom::Window& w, Brush& brush, Raster&& spare = {}) const;

 private:
  struct State;
  explicit WindowPainter(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace raster
