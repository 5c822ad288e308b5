// The whole pipeline on one Gerber text — reader, renderer, masks and mesh —
// with the frame capped to a small pixel count so that every input runs
// quickly. Shared by the pipeline fuzz target and the fuzz regression test.
#pragma once

#include <cmath>
#include <string_view>

#include "gerber/reader.h"
#include "stencil/masks.h"
#include "stencil/mesh.h"

namespace fuzzing {

inline constexpr double kMaxFramePixels = 200000;

// False when the mesher refuses the raster; true otherwise, also when there is
// no frame to render.
inline bool RunCappedPipeline(std::string_view text) {
  const gerber::Expected<gerber::GerberFile> read = gerber::ReadGerber(text);
  if (!read.ok()) {
    return true;  // refused by the reader's bound: nothing to render
  }
  const gerber::GerberFile& file = read.value();
  // The extent is in millimetres whatever the file's unit.
  gerber::Bounds b = file.CalculateBounds();
  b.MinX -= 6;
  b.MinY -= 6;
  b.MaxX += 6;
  b.MaxY += 6;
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
  auto raster = file.Render(dpi, b);
  if (!raster) {
    return true;
  }
  stencil::Settings settings;
  settings.DPI = dpi;
  settings.PixelToMM = 25.4 / dpi;
  const stencil::WallMasks masks =
      stencil::ComputeWallMask(raster.value(), settings.WallThickness, settings.PixelToMM);
  const auto mesh = stencil::GenerateMeshFromImages(raster.value(), &masks, settings);
  if (!mesh) {
    return false;
  }
  if (!mesh.value().Runs.empty()) {
    (void)mesh.value().Triangles(mesh.value().Runs.front());
  }
  return true;
}

}  // namespace fuzzing
