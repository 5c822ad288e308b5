// WriteSTL: the binary STL file: an 80-byte header, the triangle count and one
// 50-byte record per triangle (zero normal, float32 vertices, zero attribute).
#pragma once

#include <optional>
#include <string>

#include "gerber/error.h"
#include "stencil/mesh.h"

namespace stencil {

std::optional<gerber::Error> WriteSTL(const std::string& filename, const Mesh& mesh);
std::optional<gerber::Error> WriteSTL(const std::string& filename, const TriangleList& triangles);

}  // namespace stencil
