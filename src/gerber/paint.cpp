#include "gerber/model.h"

namespace gerber {

// Placeholder until the painters land.
void GerberFile::drawAperture(Raster&, int64_t, int64_t, const Aperture&, double, uint8_t) const {}
void GerberFile::drawLine(Raster&, int64_t, int64_t, int64_t, int64_t, const Aperture&, double,
                          uint8_t) const {}
void drawCircle(Raster&, int64_t, int64_t, int64_t, uint8_t) {}

}  // namespace gerber
