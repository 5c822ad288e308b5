// BuildStencil: the one pipeline from parsed files to the model — the
// drawing area, the rasters, the board masks and the mesher. A pure stage: it
// neither prints nor touches files; it tells its progress through callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gerber/error.h"
#include "gerber/model.h"
#include "mesh/boxes.h"
#include "mesh/smooth.h"
#include "mesh/solid.h"
#include "raster/extent.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/openings.h"
#include "stencil/printer.h"
#include "stencil/settings.h"

namespace pipeline {

// The steps in the order they begin. Masks is a part of Mesh: it begins after
// it, and an error while it runs is the mesh's. Resolution begins only to
// fail: the paste layer paints shapes but no opening covers a pixel centre,
// or a closed outline's board covers no pixel; its message says why.
enum class BuildStep { RenderPaste, RenderOutline, Mesh, Masks, Resolution };

// The model in the layout the settings ask for.
using StencilModel = std::variant<mesh::BoxModel, mesh::SolidMesh>;

inline uint64_t TriangleCount(const StencilModel& model) {
  return std::visit([](const auto& m) { return m.TriangleCount(); }, model);
}

// What the builder tells while it works; every callback may be empty. A
// failure belongs to the step that began last.
struct BuildProgress {
  std::function<void(BuildStep)> Step;                       // a step begins
  std::function<void(const raster::Raster&)> PasteRendered;  // the paste raster
  // Both rasters (outline null without one), before the masks take the
  // outline raster's memory. Without this callback the masks may be computed
  // while the paste layer is painted.
  std::function<void(const raster::Raster& paste, const raster::Raster* outline)> Rendered;
  std::function<void(const stencil::BoardMeasure&)> BoardMeasured;  // the board the masks found
  // The printability figures of the openings the model is cut with (after
  // the opening offset, on the board; located in the model, mirrored or not),
  // and how many openings the offset removed. Measured only when set.
  std::function<void(const gerber::Expected<stencil::OpeningsReport>&, int64_t removedByOffset)>
      OpeningsMeasured;
  // What an FDM print makes of those openings with each of `PrintNozzles`
  // (see PredictPrint; the runs kept with `KeepPrintRuns`), told with the
  // paste raster and the masks the model is cut with, before any mirroring.
  // Predicted with the openings when set and PrintNozzles is not empty or
  // KeepPrintRuns is true.
  std::function<void(const stencil::PrintPrediction&, const raster::Raster& paste,
                     const stencil::BoardMasks*)>
      PrintPredicted;
  std::vector<double> PrintNozzles;
  bool KeepPrintRuns = false;
  // The model as soon as it is made, on the caller's thread, before
  // BuildStencil returns it: the openings may still be measured meanwhile
  // (and are told after this returns).
  std::function<void(const StencilModel&)> Meshed;
};

// Why a build with an outline cannot hold its frame of width × height pixels
// in `memoryBytes`: it keeps the paste raster and the outline raster, a bit
// per pixel each, and the masks, two bits per pixel. Nothing when they fit.
std::optional<std::string> OutlineFrameProblem(int64_t width, int64_t height, int64_t memoryBytes);

// The refusal of a file whose drawing is wider or taller than `maxMM`
// millimetres: its size in mm and a hint about units (a kilometre-wide board
// is most often a unit mistake, and its frames would take the machine's
// memory). Nothing for a drawing within the bound.
std::optional<std::string> DrawingSizeProblem(const gerber::GerberFile& file, double maxMM);

// The drawing area of a build: the padded positions of both files (strict
// comparisons, so a NaN never replaces a value), widened on every side by
// 5 mm plus the wall thickness, the wall clearance and a positive opening
// offset; and where a painted shape (with that room but the 5 mm, and 1 mm
// more) reaches beyond it, widened to hold it, so that neither the wall nor a
// grown opening reaches the frame's edge.
raster::Bounds DrawingArea(const gerber::GerberFile& paste, const gerber::GerberFile* outline,
                           const stencil::Settings& settings);

// The model of `paste` (with the board and walls of `outline`, which may be
// null) at the settings' resolution and heights: the openings offset, the
// wall moved out by the clearance, and mirrored left to right for
// StencilSide::Bottom (Auto is taken as Top: the caller resolves it), in
// the settings' mesh layout.
gerber::Expected<StencilModel> BuildStencil(const gerber::GerberFile& paste,
                                            const gerber::GerberFile* outline,
                                            const stencil::Settings& settings,
                                            const BuildProgress& progress = {});

}  // namespace pipeline
