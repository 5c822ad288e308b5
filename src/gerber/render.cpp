#include "gerber/model.h"

namespace gerber {

// Placeholder until the renderer lands.
Bounds GerberFile::CalculateBounds() const { return {-2, -2, 12, 12}; }
Expected<Raster> GerberFile::Render(double, const std::optional<Bounds>&) const {
  return Raster::Create(0, 0);
}

}  // namespace gerber
