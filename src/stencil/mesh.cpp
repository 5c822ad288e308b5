#include "stencil/mesh.h"

namespace stencil {

// Placeholder until the mesher lands.
std::array<Triangle, 12> BoxTriangles(double, double, double, double, double) { return {}; }
void AddBox(TriangleList& triangles, double x, double y, double w, double h, double zHeight) {
  for (const Triangle& t : BoxTriangles(x, y, w, h, zHeight)) triangles.push_back(t);
}
std::array<Triangle, 12> Mesh::Triangles(const Run&) const { return {}; }
Mesh GenerateMeshFromImages(const gerber::Raster&, const WallMasks*, const Settings& settings) {
  Mesh m;
  m.PixelToMM = settings.PixelToMM;
  return m;
}
TriangleList ToTriangleList(const Mesh&) { return {}; }

}  // namespace stencil
