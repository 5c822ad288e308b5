// The run sequence: parse, frame, render, (PNG), masks, mesh, write; progress
// on standard output, warnings and fatal errors through the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gerber/model.h"
#include "stencil/flags.h"
#include "stencil/mesh.h"

namespace stencil {

// Why a run with an outline cannot hold its frame of width × height pixels in
// `memoryBytes`: it keeps the paste raster, the outline raster and the masks,
// one byte per pixel each. Nothing when they fit.
std::optional<std::string> OutlineFrameProblem(int64_t width, int64_t height, int64_t memoryBytes);

// The drawing area of a run: the paste extent united with the outline extent
// (strict comparisons, so a NaN never replaces a value), widened on every side
// by 5 mm plus the wall thickness.
gerber::Bounds DrawingArea(const gerber::GerberFile& paste, const gerber::GerberFile* outline,
                           double wallThickness);

// Returns the exit status: 0 after the success line, 1 after a fatal log line.
int Run(const RunConfig& config);

}  // namespace stencil
