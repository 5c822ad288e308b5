// WriteSTL: the binary STL file: an 80-byte header, the triangle count and one
// 50-byte record per triangle (float32 normal, float32 vertices, zero
// attribute). Boxes and triangle lists store a zero normal, solids their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gerber/error.h"
#include "mesh/boxes.h"
#include "mesh/solid.h"
#include "output/output_file.h"

namespace output {

// Both write the same bytes for the same triangles. Larger counts than
// kMaxModelTriangles (stencil/mesh_boxes.h) are refused before the file is created or touched.
std::optional<gerber::Error> WriteSTL(const std::string& filename, const mesh::BoxModel& mesh);
std::optional<gerber::Error> WriteSTL(const std::string& filename,
                                      const mesh::TriangleList& triangles);
std::optional<gerber::Error> WriteSTL(const std::string& filename, const mesh::SolidMesh& mesh);

// The same file written and flushed under its temporary name (OutputFile),
// to be put in the target's place by Publish; the same errors.
gerber::Expected<OutputFile> StageSTL(const std::string& filename, const mesh::BoxModel& mesh);
gerber::Expected<OutputFile> StageSTL(const std::string& filename,
                                      const mesh::TriangleList& triangles);
gerber::Expected<OutputFile> StageSTL(const std::string& filename, const mesh::SolidMesh& mesh);

// The error WriteSTL gives for `count` triangles before touching the file, if any.
std::optional<gerber::Error> CheckStlTriangleCount(const std::string& filename, uint64_t count);

}  // namespace output
