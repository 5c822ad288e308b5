// Pixel arithmetic shared by the renderer and its frame.
#pragma once

#include <cstdint>

namespace raster {

// v truncated toward zero to a signed 64-bit integer. Values beyond the type's
// range saturate at its limits (so do the infinities); NaN gives 0. Every
// float-to-pixel conversion goes through here, because a plain conversion of
// such values is undefined behaviour.
int64_t truncToPixel(double v);

}  // namespace raster
