// Exact squared Euclidean distances between pixel centres, computed row by
// row in linear time: a column pass finds each pixel's vertical distance to the
// nearest seed in its column, a row pass takes the lower envelope of the
// parabolas (x - x')² + g(x')² of the row (Meijster, Roerdink and Hesselink).
// All arithmetic is on 64-bit integers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace stencil {

// Which byte values are seeds.
using SeedBytes = std::array<bool, 256>;

// Calls visit(y, d2) for the rows y = 0 … h - 1 in order, with d2[x] the
// squared distance from pixel (x, y) of the w × h array `cells` to the nearest
// seed pixel. Distances up to `limit` are exact; a larger one reads as some
// value above limit², and d2 is null when the whole row is that far. With
// `edgeIsSeed` every pixel beyond the array counts as a seed.
// Row y is read for the last time before visit(y), so the visitor may rewrite
// it; the column state takes O(w) memory, nothing is frame-sized.
// Rows wider than kMaxDistanceWidth are refused (false, nothing visited):
// their squared distances would not fit 64 bits. Limits are capped at it.
inline constexpr int64_t kMaxDistanceWidth = int64_t{1} << 30;
bool SquaredDistanceRows(uint8_t* cells, int64_t w, int64_t h, int64_t limit,
                         const SeedBytes& seeds, bool edgeIsSeed,
                         const std::function<void(int64_t y, const int64_t* d2)>& visit);

// The largest n with n² <= v, for v >= 0.
int64_t IntegerSqrt(int64_t v);

// The squared pixel threshold of an offset by `pixels` (>= 0): a pixel centre
// belongs to the offset of a painted region when its squared distance to the
// nearest painted centre is at most this. Axis-aligned edges move by
// `pixels` rounded to whole pixels; among the thresholds that do so it is the
// one whose edges move closest to `pixels` averaged over all directions (see
// LatticeOffsetRadius). 0 up to half a pixel.
int64_t OffsetThresholdSq(double pixels);

// How far, averaged over all directions and edge positions, offsetting the
// painted centres by threshold n (squared pixels) moves the region's edges:
// the perimeter of the hull of the lattice points within sqrt(n), over 2π.
double LatticeOffsetRadius(int64_t n);

}  // namespace stencil
