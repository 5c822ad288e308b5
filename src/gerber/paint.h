// Pixel arithmetic shared by the painters and the renderer.
#pragma once

#include <cstdint>

namespace gerber {

// v truncated toward zero to a signed 64-bit integer. Values beyond the type's
// range saturate at its limits (so do the infinities); NaN gives 0. Every
// float-to-pixel conversion goes through here, because a plain conversion of
// such values is undefined behaviour.
int64_t truncToPixel(double v);

// The largest d ≥ 0 with d² + dy² ≤ r², computed exactly for every 64-bit
// r and dy; -1 when there is none (r < 0 or |dy| > r).
int64_t discHalfWidth(int64_t r, int64_t dy);

}  // namespace gerber
