#include "stencil/mesh.h"

#include <algorithm>

namespace stencil {

std::array<Triangle, 12> BoxTriangles(double x, double y, double w, double h, double zHeight) {
  const double x0 = x;
  const double x1 = x + w;
  const double y0 = y;
  const double y1 = y + h;
  const double z0 = 0;
  const double z1 = zHeight;
  const Point p000{x0, y0, z0};
  const Point p100{x1, y0, z0};
  const Point p110{x1, y1, z0};
  const Point p010{x0, y1, z0};
  const Point p001{x0, y0, z1};
  const Point p101{x1, y0, z1};
  const Point p111{x1, y1, z1};
  const Point p011{x0, y1, z1};
  // Six faces, each the quad (a, b, c, d) split into (a, b, c) and (c, d, a),
  // counter-clockwise seen from outside: bottom, top, y0, x1, y1, x0.
  return {{
      {p000, p010, p110},
      {p110, p100, p000},
      {p101, p111, p011},
      {p011, p001, p101},
      {p000, p100, p101},
      {p101, p001, p000},
      {p100, p110, p111},
      {p111, p101, p100},
      {p110, p010, p011},
      {p011, p111, p110},
      {p010, p000, p001},
      {p001, p011, p010},
  }};
}

void AddBox(TriangleList& triangles, double x, double y, double w, double h, double zHeight) {
  for (const Triangle& t : BoxTriangles(x, y, w, h, zHeight)) {
    triangles.push_back(t);
  }
}

std::array<Triangle, 12> Mesh::Triangles(const Run& run) const {
  // Each position is its own product, so the right edge is
  // StartX × PixelToMM + Length × PixelToMM, not (StartX + Length) × PixelToMM.
  return BoxTriangles(static_cast<double>(run.StartX) * PixelToMM,
                      static_cast<double>(run.Row) * PixelToMM,
                      static_cast<double>(run.Length) * PixelToMM, PixelToMM, run.Height);
}

namespace {

// Pixel classes in a row: no material, stencil sheet, wall. Classes whose
// heights are equal share one code, so their pixels merge into one run.
constexpr uint8_t kNone = 0;
constexpr uint8_t kSheet = 1;
constexpr uint8_t kWallCode = 2;

}  // namespace

Mesh GenerateMeshFromImages(const gerber::Raster& stencilImg, const WallMasks* masks,
                            const Settings& settings) {
  Mesh mesh;
  mesh.PixelToMM = settings.PixelToMM;
  const int64_t width = stencilImg.Width();
  const int64_t height = stencilImg.Height();
  if (stencilImg.Empty()) {
    return mesh;
  }

  // The code each class of pixel gets, and the height of each code. A height
  // that is not above 0 (or NaN) makes no material.
  const bool sheet = settings.StencilHeight > 0;
  const bool wall = settings.WallHeight > 0;
  const uint8_t sheetCode = sheet ? kSheet : kNone;
  uint8_t wallCode = kNone;
  if (wall) {
    wallCode = sheet && settings.WallHeight == settings.StencilHeight ? kSheet : kWallCode;
  }
  const double codeHeight[3] = {0, settings.StencilHeight, settings.WallHeight};

  // Byte → code for a pixel inside the board and not on the wall.
  uint8_t darkCode[256];
  for (int v = 0; v < 256; ++v) {
    darkCode[v] = IsSolidByte(static_cast<uint8_t>(v)) ? sheetCode : kNone;
  }
  // Mask cell → code for a dark pixel and for a light one.
  uint8_t cellCode[2][4];
  for (uint8_t cell = 0; cell < 4; ++cell) {
    const bool isWall = (cell & WallMasks::kWall) != 0;
    const bool onBoard = (cell & WallMasks::kBoard) != 0;
    cellCode[1][cell] = isWall ? wallCode : (onBoard ? sheetCode : kNone);
    cellCode[0][cell] = isWall ? wallCode : kNone;
  }

  // Masks are indexed in their own frame; a pixel beyond it is off the board.
  const int64_t maskWidth = masks != nullptr ? std::min(width, masks->Width) : 0;
  const int64_t maskRows = masks != nullptr ? std::min(height, masks->Height) : 0;

  std::vector<uint8_t> codes(static_cast<size_t>(width));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = stencilImg.Row(y);
    if (masks == nullptr) {
      for (int64_t x = 0; x < width; ++x) {
        codes[x] = darkCode[src[x]];
      }
    } else {
      int64_t x = 0;
      if (y < maskRows) {
        const uint8_t* cells = masks->Cells.data() + y * masks->Width;
        for (; x < maskWidth; ++x) {
          codes[x] = cellCode[IsSolidByte(src[x]) ? 1 : 0][cells[x] & 3];
        }
      }
      std::fill(codes.begin() + x, codes.end(), kNone);
    }

    // Runs of equal nonzero code; none continues into the next row.
    for (int64_t x = 0; x < width;) {
      const uint8_t code = codes[x];
      int64_t end = x + 1;
      while (end < width && codes[end] == code) {
        ++end;
      }
      if (code != kNone) {
        mesh.Runs.push_back(Run{x, end - x, y, codeHeight[code]});
      }
      x = end;
    }
  }
  return mesh;
}

TriangleList ToTriangleList(const Mesh& mesh) {
  TriangleList triangles;
  triangles.reserve(static_cast<size_t>(mesh.TriangleCount()));
  const double p = mesh.PixelToMM;
  for (const Run& run : mesh.Runs) {
    AddBox(triangles, static_cast<double>(run.StartX) * p, static_cast<double>(run.Row) * p,
           static_cast<double>(run.Length) * p, p, run.Height);
  }
  return triangles;
}

}  // namespace stencil
