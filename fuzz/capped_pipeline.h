// The whole pipeline on one Gerber text — the reader and the stencil builder,
// the file its own outline — with the frame capped to a small pixel count and
// the painted objects to a count in proportion, so that every input runs
// quickly. Shared by the pipeline fuzz target and the fuzz regression test.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "gerber/reader.h"
#include "pipeline/build.h"
#include "raster/walk.h"

namespace fuzzing {

inline constexpr double kMaxFramePixels = 200000;
// At most this many objects are painted, about one for every twelve frame
// pixels. The tool's own limits suit its large frames; on a capped frame they
// let through seconds of painting under the sanitizers, where each small
// flash costs tens of microseconds (260,000 flashes of a small obround took
// 30 s). A file that lays down more is not rendered.
inline constexpr uint64_t kMaxPaintedObjects = uint64_t{1} << 14;
// And at most this many commands walked, copies counted: a walk of millions
// of copies that paint nothing (moves, unknown apertures) takes about a
// microsecond for each under the sanitizers.
inline constexpr uint64_t kMaxWalkedCommands = uint64_t{1} << 20;

// Counts the objects a walk lays down and the commands it walks (copies of
// step 0 once, as painting does), and stops past either cap. The walk asks
// Stopped() before each command and each copy, which makes the count of
// those questions its work.
class ObjectCounter final : public raster::walk::ObjectSink {
 public:
  void Flash(const gerber::Aperture*, const gerber::ApertureTransform&, raster::geom::Point,
             bool) override {
    ++Count;
  }
  void Stroke(const gerber::Aperture*, const gerber::ApertureTransform&, raster::geom::Point,
              raster::geom::Point, bool) override {
    ++Count;
  }
  void ArcStroke(const gerber::Aperture*, const gerber::ApertureTransform&,
                 const raster::geom::ResolvedArc&, bool) override {
    ++Count;
  }
  void Region(const std::vector<raster::geom::Contour>&, bool) override { ++Count; }
  bool Stopped() const override {
    return Count > kMaxPaintedObjects || ++Walked > kMaxWalkedCommands;
  }
  uint64_t Count = 0;
  mutable uint64_t Walked = 0;
};

// False when the mesher refuses the raster; true otherwise, also when there is
// no frame to render. The model is built in the given layout.
inline bool RunCappedPipeline(std::string_view text,
                              stencil::MeshLayout layout = stencil::MeshLayout::Boxes) {
  const gerber::Expected<gerber::GerberFile> read = gerber::ReadGerber(text);
  if (!read.ok()) {
    return true;  // refused by the reader's bound: nothing to render
  }
  const gerber::GerberFile& file = read.value();
  if (raster::walk::CountObjects(file) <= raster::walk::kMaxObjects) {
    ObjectCounter counter;
    raster::walk::Walk(file, counter, 1, false);
    if (counter.Count > kMaxPaintedObjects || counter.Walked > kMaxWalkedCommands) {
      return true;
    }
  }
  // The file is its own outline: the masks come from the same drawing.
  stencil::Settings settings;
  settings.Mesh = layout;
  const raster::Bounds b = pipeline::DrawingArea(file, &file, settings);
  const double w = b.MaxX - b.MinX;
  const double h = b.MaxY - b.MinY;
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
    return true;
  }
  // The resolution at which the frame holds at most kMaxFramePixels.
  double dpi = 1000;
  const double pixels = (w * dpi / 25.4) * (h * dpi / 25.4);
  if (pixels > kMaxFramePixels) {
    dpi *= std::sqrt(kMaxFramePixels / pixels);
  }
  if (!(dpi > 0)) {
    return true;
  }
  settings.DPI = dpi;
  pipeline::BuildStep last = pipeline::BuildStep::RenderPaste;
  pipeline::BuildProgress progress;
  progress.Step = [&last](pipeline::BuildStep step) { last = step; };
  // The openings' figures and the print's prediction, beside the mesh as in a run.
  progress.OpeningsMeasured = [](const gerber::Expected<stencil::OpeningsReport>&, int64_t) {};
  progress.PrintNozzles = stencil::NozzlesToPredict(0.4);
  progress.KeepPrintRuns = true;
  progress.PrintPredicted = [](const stencil::PrintPrediction&, const raster::Raster&,
                               const stencil::BoardMasks*) {};
  const auto mesh = pipeline::BuildStencil(file, &file, settings, progress);
  if (!mesh) {
    // A frame the renderer refuses is an answer; a refused model is not.
    return last != pipeline::BuildStep::Mesh && last != pipeline::BuildStep::Masks;
  }
  if (const auto* boxes = std::get_if<mesh::BoxModel>(&mesh.value());
      boxes != nullptr && !boxes->Runs.empty()) {
    (void)boxes->Triangles(boxes->Runs.front());
  }
  return true;
}

}  // namespace fuzzing
