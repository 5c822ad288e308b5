// The whole pipeline on one Gerber text — the reader and the stencil builder,
// the file its own outline — with the frame capped to a small pixel count and
// the replicated commands to a count in proportion, so that every input runs
// quickly. Shared by the pipeline fuzz target and the fuzz regression test.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>

#include "gerber/reader.h"
#include "raster/walk.h"
#include "stencil/build.h"

namespace fuzzing {

inline constexpr double kMaxFramePixels = 200000;
// About five commands per frame pixel. The tool's own limit (2^24) suits its
// large frames; on a capped frame it lets through painting that pays only its
// per-command allowance, seconds under the sanitizers: 7 million flashes of a
// small pad took 19 s there. A file beyond this count is not rendered.
inline constexpr uint64_t kMaxReplicatedCommands = uint64_t{1} << 20;

// False when the mesher refuses the raster; true otherwise, also when there is
// no frame to render. The model is built in the given layout.
inline bool RunCappedPipeline(std::string_view text,
                              stencil::MeshLayout layout = stencil::MeshLayout::Boxes) {
  const gerber::Expected<gerber::GerberFile> read = gerber::ReadGerber(text);
  if (!read.ok()) {
    return true;  // refused by the reader's bound: nothing to render
  }
  const gerber::GerberFile& file = read.value();
  if (gerber::walk::CountObjects(file) > kMaxReplicatedCommands) {
    return true;
  }
  // The file is its own outline: the masks come from the same drawing.
  stencil::Settings settings;
  settings.Mesh = layout;
  const gerber::Bounds b = stencil::DrawingArea(file, &file, settings);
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
  stencil::BuildStep last = stencil::BuildStep::RenderPaste;
  stencil::BuildProgress progress;
  progress.Step = [&last](stencil::BuildStep step) { last = step; };
  const auto mesh = stencil::BuildStencil(file, &file, settings, progress);
  if (!mesh) {
    // A frame the renderer refuses is an answer; a refused model is not.
    return last != stencil::BuildStep::Mesh && last != stencil::BuildStep::Masks;
  }
  if (const auto* boxes = std::get_if<stencil::BoxModel>(&mesh.value());
      boxes != nullptr && !boxes->Runs.empty()) {
    (void)boxes->Triangles(boxes->Runs.front());
  }
  return true;
}

}  // namespace fuzzing
