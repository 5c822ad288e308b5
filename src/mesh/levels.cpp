/*
 * Orders the material heights into ranks and builds the oriented facets of the surface. RankMap
 * makes the pixel coder, has LevelsOf rank its heights and returns both together, or an empty
 * optional when there is nothing to mesh. EmitFacet throws at the facet limit, which
 * GenerateSmoothMesh catches and reports with the message built here.
 */
#include "mesh/levels.h"

#include <algorithm>
#include <stdexcept>

namespace mesh {

HeightLevels LevelsOf(const PixelCoder& pixels, bool hasMasks) {
  HeightLevels levels;
  const bool sheet = pixels.HasSheetCode();
  // Without masks no pixel gets the wall code, so a wall height then adds no level.
  const bool wall = pixels.HasWallCode() && hasMasks;
  const double hs = pixels.CodeHeight(PixelCoder::kSheet);
  const double hw = pixels.CodeHeight(PixelCoder::kWall);
  if (sheet && wall) {
    levels.Ranks = 2;
    // The heights differ here, as equal ones share the sheet code. Sheet 0.2 and wall 0.1 give
    // ranks 2 and 1, with Z = {0, 0.1, 0.2}.
    levels.RankOf[PixelCoder::kSheet] = hs < hw ? 1 : 2;
    levels.RankOf[PixelCoder::kWall] = hs < hw ? 2 : 1;
    levels.Z[1] = std::min(hs, hw);
    levels.Z[2] = std::max(hs, hw);
  } else if (sheet || wall) {
    levels.Ranks = 1;
    levels.RankOf[PixelCoder::kSheet] = 1;
    levels.RankOf[PixelCoder::kWall] = 1;
    levels.Z[1] = sheet ? hs : hw;
  }
  return levels;
}

gerber::Expected<std::optional<RankedMap>> RankMap(const raster::Raster& stencilImg,
                                                   const stencil::BoardMasks* masks,
                                                   const stencil::Settings& settings) {
  // Comes before the empty check, so an unfit height is an error even for an empty frame.
  gerber::Expected<PixelCoder> made = PixelCoder::Make(stencilImg, masks, settings);
  if (!made) {
    return made.error();
  }
  if (stencilImg.Empty()) {
    return std::optional<RankedMap>();
  }
  const HeightLevels levels = LevelsOf(made.value(), masks != nullptr);
  if (levels.Ranks == 0) {
    return std::optional<RankedMap>();
  }
  // The coder keeps pointers to the raster and masks, so both must outlive the map.
  return std::optional<RankedMap>(RankedMap{std::move(made).value(), levels});
}

void EmitFacet(std::vector<Facet>& out, const std::array<double, 3>& a, std::array<double, 3> b,
               std::array<double, 3> c, const std::array<double, 3>& n) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  const double dot =
      (uy * vz - uz * vy) * n[0] + (uz * vx - ux * vz) * n[1] + (ux * vy - uy * vx) * n[2];
  // Negative means clockwise seen from the tip of n: a (0,0,0), b (0,1,0), c (1,0,0) with n
  // (0,0,1) gives -1, so b and c swap.
  if (dot < 0) {
    std::swap(b, c);
  }
  Facet f;
  f.Normal = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
  f.Corners[0] = {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
  f.Corners[1] = {static_cast<float>(b[0]), static_cast<float>(b[1]), static_cast<float>(b[2])};
  f.Corners[2] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
  if (out.size() >= kMaxSolidFacets) {
    throw std::length_error("too many triangles");
  }
  out.push_back(f);
}

std::string TooManyFacetsMessage() {
  return "the model would have more than " + std::to_string(kMaxSolidFacets) +
         " triangles, more than a binary STL file can count";
}

std::string FacetMemoryMessage() {
  return "cannot hold the model's triangles: not enough memory";
}

}  // namespace mesh
