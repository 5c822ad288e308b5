// Reader, renderer, masks and mesh on arbitrary bytes, with the frame capped to
// a small pixel count so that every input runs quickly.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gerber/reader.h"
#include "stencil/masks.h"
#include "stencil/mesh.h"

namespace {
constexpr double kMaxPixels = 200000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const gerber::GerberFile file = gerber::ParseGerberText(text);
  gerber::Bounds b = file.CalculateBounds();
  b.MinX -= 6;
  b.MinY -= 6;
  b.MaxX += 6;
  b.MaxY += 6;
  const double w = b.MaxX - b.MinX;
  const double h = b.MaxY - b.MinY;
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return 0;
  // Pixels per unit such that the frame holds at most kMaxPixels.
  double dpi = 1000;
  const double unitsPerInch = file.State.Units == "IN" ? 1.0 : 25.4;
  const double pixels = (w * dpi / unitsPerInch) * (h * dpi / unitsPerInch);
  if (pixels > kMaxPixels) dpi *= std::sqrt(kMaxPixels / pixels);
  if (!(dpi > 0)) return 0;
  auto raster = file.Render(dpi, b);
  if (!raster) return 0;
  stencil::Settings settings;
  settings.DPI = dpi;
  settings.PixelToMM = 25.4 / dpi;
  const stencil::WallMasks masks =
      stencil::ComputeWallMask(raster.value(), settings.WallThickness, settings.PixelToMM);
  const stencil::Mesh mesh = stencil::GenerateMeshFromImages(raster.value(), &masks, settings);
  if (!mesh.Runs.empty()) (void)mesh.Triangles(mesh.Runs.front());
  return 0;
}
