#include "pipeline/build.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "raster/parallel.h"
#include "raster/render.h"
#include "stencil/mirror.h"
#include "stencil/opening_offset.h"
#include "stencil/wall_clearance.h"

namespace pipeline {
namespace {

// The outline stays one closed line at any resolution: its centre lines are
// painted besides what its width covers.
constexpr raster::RenderOptions kOutlineLines{true};

}  // namespace

std::optional<std::string> OutlineFrameProblem(int64_t width, int64_t height, int64_t memoryBytes) {
  constexpr int64_t kMiB = 1024 * 1024;
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  // A row of each raster takes a bit per pixel, a row of the masks two, each
  // in whole words.
  const auto rasterWords = static_cast<uint64_t>(raster::RowWords(width));
  const auto maskWords = static_cast<uint64_t>(stencil::BoardMasks::RowWords(width));
  const uint64_t rowBytes =
      2 * rasterWords * sizeof(raster::RowBits) + maskWords * sizeof(stencil::BoardMasks::Word);
  if (raster::FitsInMemory(static_cast<uint64_t>(height), rowBytes, 0, memoryBytes)) {
    return std::nullopt;
  }
  // In floating point: the product of two arbitrary sizes may not fit 64 bits.
  char needed[64];
  std::snprintf(needed, sizeof needed, "%.0f",
                static_cast<double>(height) * static_cast<double>(rowBytes) / kMiB);
  return "a frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
         needed + " MiB for the paste raster, the outline raster and the masks, more than the " +
         std::to_string(memoryBytes / kMiB) + " MiB of memory available";
}

std::optional<std::string> DrawingSizeProblem(const gerber::GerberFile& file, double maxMM) {
  // Extent pads the drawing by 2 mm on every side.
  constexpr double kPadding = 2 * 2;
  const raster::Bounds extent = raster::Extent(file);
  const double width = std::max(extent.MaxX - extent.MinX - kPadding, 0.0);
  const double height = std::max(extent.MaxY - extent.MinY - kPadding, 0.0);
  if (!(width > maxMM) && !(height > maxMM)) {
    return std::nullopt;
  }
  // Tenths of a millimetre, or three digits and an exponent for the sizes of
  // overflowing numbers.
  auto mm = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, v < 1e7 ? "%.1f" : "%.3g", v);
    return std::string(text);
  };
  char bound[32];
  std::snprintf(bound, sizeof bound, "%g", maxMM);
  return "the drawing is " + mm(width) + " x " + mm(height) + " mm, more than " + bound +
         " mm on a side" +
         ": are the file's units right (numbers in inches read as millimetres are 25.4 times too "
         "large, a wrong coordinate format 10 or 100 times)? -max-size raises the bound";
}

raster::Bounds DrawingArea(const gerber::GerberFile& paste, const gerber::GerberFile* outline,
                           const stencil::Settings& settings) {
  // Strict comparisons, so a NaN never replaces a value.
  auto unite = [](raster::Bounds& into, const raster::Bounds& b) {
    into.Include(b.MinX, b.MinY);
    into.Include(b.MaxX, b.MaxY);
  };
  auto widen = [](raster::Bounds b, double by) {
    return raster::Bounds{b.MinX - by, b.MinY - by, b.MaxX + by, b.MaxY + by};
  };
  const raster::ExtentParts p = raster::MeasureExtent(paste);
  raster::Bounds padded = p.Padded;
  raster::Bounds painted = p.Painted;
  if (outline != nullptr) {
    const raster::ExtentParts o = raster::MeasureExtent(*outline);
    unite(padded, o.Padded);
    if (painted.Empty()) {
      painted = o.Painted;
    } else if (!o.Painted.Empty()) {
      unite(painted, o.Painted);
    }
  }
  // What the later stages add around a painted pixel: the wall and its
  // clearance, a grown opening.
  const double room =
      settings.WallThickness + settings.WallClearance + std::max(settings.OpeningOffset, 0.0);
  raster::Bounds bounds = widen(padded, 5 + room);
  if (!painted.Empty()) {
    // A shape reaching beyond the frame widens it by what it paints there,
    // with room for the wall and a millimetre of outside beyond that.
    unite(bounds, widen(painted, room + 1));
  }
  return bounds;
}

namespace {

// One build's state, carried from step to step. Each step either moves the
// build on or returns the error that ends it; a failure belongs to the step
// that was told last.
class Builder {
 public:
  Builder(const gerber::GerberFile& paste, const gerber::GerberFile* outline,
          const stencil::Settings& settings, const BuildProgress& progress)
      : paste_(paste),
        outline_(outline),
        settings_(settings),
        progress_(progress),
        // One drawing area for both files, in millimetres whatever their
        // units, so both rasters get one size and line up.
        area_(DrawingArea(paste, outline, settings)),
        mirror_(settings.Side == stencil::StencilSide::Bottom) {}

  std::optional<gerber::Error> PaintRasters();
  std::optional<gerber::Error> RefuseLostOpenings();
  std::optional<gerber::Error> TakeOutlineRaster();
  std::optional<gerber::Error> OffsetOpenings();
  std::optional<gerber::Error> FindBoard();
  std::optional<gerber::Error> MoveWallOut();
  gerber::Expected<StencilModel> MeasureAndMesh();

 private:
  void step(BuildStep s) const {
    if (progress_.Step) {
      progress_.Step(s);
    }
  }
  const stencil::BoardMasks* board() const { return masks_ ? &*masks_ : nullptr; }
  void computeMasks(raster::Raster outlineImg) {
    measured_.emplace();
    masks_ =
        stencil::ComputeBoardMasks(std::move(outlineImg), settings_.WallThickness, &*measured_);
  }
  struct Measures;
  Measures measure() const;
  void tell(const Measures& m) const;
  gerber::Expected<stencil::OpeningsReport> findOpenings() const;
  gerber::Expected<StencilModel> mesh() const;
  gerber::Expected<StencilModel> meshAndTell() const;

  const gerber::GerberFile& paste_;
  const gerber::GerberFile* outline_;
  const stencil::Settings& settings_;
  const BuildProgress& progress_;
  const raster::Bounds area_;
  const bool mirror_;

  std::optional<raster::Raster> img_;  // the paste raster, then the model's height map
  std::optional<gerber::Expected<raster::Raster>> outlineRendered_;
  std::optional<raster::Raster> outlineImg_;
  std::optional<stencil::BoardMasks> masks_;
  std::optional<stencil::BoardMeasure> measured_;
  std::exception_ptr masksFailed_;  // thrown where the masks are computed in turn
  int64_t removed_ = 0;             // openings the offset removed
};

// Paints the paste layer and, when their frames fit beside it, the outline
// (and its masks, when no one asks for the outline raster) at the same time.
std::optional<gerber::Error> Builder::PaintRasters() {
  step(BuildStep::RenderPaste);
  // The verdicts come in the order of painting one after the other. When no
  // one asks for the outline raster the paste waits for it: the outline's
  // frame gets the threads first, and the paste's is cleared and painted
  // beside the masks.
  std::optional<gerber::Expected<raster::Raster>> rendered;
  if (const auto size = raster::FrameSize(area_, settings_.DPI);
      outline_ != nullptr && size &&
      !OutlineFrameProblem(size->first, size->second, raster::MemoryLimitBytes())) {
    std::atomic<bool> outlineDone{false};
    // Task 0 (the outline) is taken first, so the paste never waits for a
    // task that no thread runs.
    raster::ParallelFor(2, [&](int64_t task) {
      if (task == 1) {
        if (!progress_.Rendered) {
          outlineDone.wait(false);
        }
        rendered.emplace(raster::Render(paste_, settings_.DPI, area_));
        return;
      }
      {
        struct Done {
          std::atomic<bool>& Flag;
          ~Done() {
            Flag = true;
            Flag.notify_all();
          }
        } done{outlineDone};
        outlineRendered_.emplace(raster::Render(*outline_, settings_.DPI, area_, kOutlineLines));
      }
      if (!progress_.Rendered && *outlineRendered_) {
        try {
          computeMasks(std::move(*outlineRendered_).value());
        } catch (...) {
          masksFailed_ = std::current_exception();
        }
      }
    });
  } else {
    rendered.emplace(raster::Render(paste_, settings_.DPI, area_));
  }
  if (!*rendered) {
    return rendered->error();
  }
  img_.emplace(std::move(*rendered).value());
  return std::nullopt;
}

// Shapes that are all lost to the resolution (none covers a pixel centre)
// would make a sheet without openings; the build fails instead. A shape two
// pixels wide or more does cover one: its loss is another matter (clear
// objects erasing it), told as an empty paste layer.
std::optional<gerber::Error> Builder::RefuseLostOpenings() {
  const double pitch = img_->Placement().PitchMM;
  if (!img_->Empty() && !img_->AnyWhite()) {
    const raster::ExtentParts drawn = raster::MeasureExtent(paste_);
    if (drawn.DarkObjects > 0 && drawn.SmallestMM < 2 * pitch) {
      step(BuildStep::Resolution);
      char text[200];
      std::snprintf(text, sizeof text,
                    "at %g DPI no paste opening covers a pixel centre (the smallest is %.2f mm, "
                    "%.2f px); use a higher -dpi",
                    settings_.DPI, drawn.SmallestMM, drawn.SmallestMM / pitch);
      return gerber::Error{text};
    }
  }
  if (progress_.PasteRendered) {
    progress_.PasteRendered(*img_);
  }
  return std::nullopt;
}

// The outline's raster, painted now unless it was painted (or turned into
// masks) beside the paste; both rasters are told as drawn.
std::optional<gerber::Error> Builder::TakeOutlineRaster() {
  if (outline_ != nullptr) {
    step(BuildStep::RenderOutline);
    // Each raster alone fits the machine, but the build holds three frames at
    // once; refuse before the memory runs out rather than be killed for it.
    if (const std::optional<std::string> problem =
            OutlineFrameProblem(img_->Width(), img_->Height(), raster::MemoryLimitBytes())) {
      return gerber::Error{*problem};
    }
  }
  if (outline_ != nullptr && !masks_ && !masksFailed_) {
    if (!outlineRendered_) {
      outlineRendered_.emplace(raster::Render(*outline_, settings_.DPI, area_, kOutlineLines));
    }
    if (!*outlineRendered_) {
      return outlineRendered_->error();
    }
    outlineImg_ = std::move(*outlineRendered_).value();
    outlineRendered_.reset();
  }
  if (progress_.Rendered) {
    progress_.Rendered(*img_, outlineImg_ ? &*outlineImg_ : nullptr);
  }
  return std::nullopt;
}

// From here on the rasters are the model's: the openings grown or shrunk.
std::optional<gerber::Error> Builder::OffsetOpenings() {
  step(BuildStep::Mesh);
  if (settings_.OpeningOffset != 0) {
    gerber::Expected<stencil::OffsetOutcome> offset =
        stencil::OffsetOpenings(*img_, settings_.OpeningOffset);
    if (!offset) {
      return offset.error();
    }
    removed_ = offset.value().Vanished;
  }
  return std::nullopt;
}

// The board and wall masks, which hold all the mesher needs of the outline.
std::optional<gerber::Error> Builder::FindBoard() {
  if (outline_ == nullptr) {
    return std::nullopt;
  }
  step(BuildStep::Masks);
  if (masksFailed_) {
    std::rethrow_exception(masksFailed_);
  }
  if (!masks_) {
    computeMasks(std::move(*outlineImg_));
    outlineImg_.reset();
  }
  // A closed outline whose board the masks cannot find at this resolution
  // (too small for its wall, say) would make a model without a sheet.
  if (measured_->Pixels == 0 && !img_->Empty() && raster::MeasureExtent(*outline_).ClosedLines) {
    step(BuildStep::Resolution);
    char text[200];
    std::snprintf(text, sizeof text,
                  "at %g DPI the board inside the closed outline covers no pixel; use a higher "
                  "-dpi",
                  settings_.DPI);
    return gerber::Error{text};
  }
  if (progress_.BoardMeasured) {
    progress_.BoardMeasured(*measured_);
  }
  return std::nullopt;
}

std::optional<gerber::Error> Builder::MoveWallOut() {
  if (!masks_) {
    return std::nullopt;
  }
  return stencil::ApplyWallClearance(*masks_, settings_.WallClearance, settings_.WallThickness);
}

// The figures come from the drawing, painted again finer, so they do not
// hang on the model's resolution; with an opening offset, which the model's
// pixels alone carry, or a model too fine to paint again, from the model.
gerber::Expected<stencil::OpeningsReport> Builder::findOpenings() const {
  const raster::Raster& img = *img_;
  const double drawn = static_cast<double>(img.Width()) * static_cast<double>(img.Height()) *
                       static_cast<double>(stencil::kDrawnFactor * stencil::kDrawnFactor);
  if (settings_.OpeningOffset == 0 && drawn <= stencil::kMaxDrawnPixels) {
    return stencil::MeasureDrawnOpenings(paste_, area_, settings_.DPI, board(), img.Width(),
                                         img.Height(), settings_.StencilHeight, mirror_);
  }
  return stencil::MeasureOpenings(img, board(), img.Placement().PitchMM, settings_.StencilHeight,
                                  img.Width(), mirror_);
}

gerber::Expected<StencilModel> Builder::mesh() const {
  if (settings_.Mesh != stencil::MeshLayout::Boxes) {
    gerber::Expected<mesh::SolidMesh> solid =
        settings_.Mesh == stencil::MeshLayout::Smooth
            ? mesh::GenerateSmoothMesh(*img_, board(), settings_)
            : mesh::GenerateSolidMesh(*img_, board(), settings_);
    if (!solid) {
      return solid.error();
    }
    return StencilModel(std::move(solid).value());
  }
  gerber::Expected<mesh::BoxModel> boxes = mesh::BuildBoxes(*img_, board(), settings_);
  if (!boxes) {
    return boxes.error();
  }
  return StencilModel(std::move(boxes).value());
}

// The model, told as soon as it is made.
gerber::Expected<StencilModel> Builder::meshAndTell() const {
  gerber::Expected<StencilModel> model = mesh();
  if (model && progress_.Meshed) {
    progress_.Meshed(model.value());
  }
  return model;
}

// What the caller asked to know of the openings: their figures and the
// print's prediction, told before the model returns.
struct Builder::Measures {
  std::optional<gerber::Expected<stencil::OpeningsReport>> Found;
  std::optional<stencil::PrintPrediction> Predicted;
};

Builder::Measures Builder::measure() const {
  Measures m;
  if (progress_.PrintPredicted && (!progress_.PrintNozzles.empty() || progress_.KeepPrintRuns)) {
    m.Predicted = stencil::PredictPrint(*img_, board(), img_->Placement().PitchMM,
                                        progress_.PrintNozzles, progress_.KeepPrintRuns);
  }
  if (progress_.OpeningsMeasured) {
    m.Found = findOpenings();
  }
  return m;
}

void Builder::tell(const Measures& m) const {
  if (m.Found) {
    progress_.OpeningsMeasured(*m.Found, removed_);
  }
  if (m.Predicted) {
    progress_.PrintPredicted(*m.Predicted, *img_, board());
  }
}

// The openings' figures and the print's prediction (when asked for) and the
// model, mirrored for the bottom side.
gerber::Expected<StencilModel> Builder::MeasureAndMesh() {
  const bool asked = progress_.OpeningsMeasured || progress_.PrintPredicted;
  if (asked && !mirror_) {
    // The openings are measured while the model is meshed (and told) on this
    // thread from the same rasters; they are told before the model returns.
    Measures measures;
    std::optional<gerber::Expected<StencilModel>> model;
    std::exception_ptr meshFailed;  // thrown after the openings are told
    raster::RunBeside(
        [&] {
          try {
            model.emplace(meshAndTell());
          } catch (...) {
            meshFailed = std::current_exception();
          }
        },
        [&] { measures = measure(); });
    tell(measures);
    if (meshFailed) {
      std::rethrow_exception(meshFailed);
    }
    return std::move(*model);
  }
  if (asked) {
    Measures measures = measure();
    tell(measures);
  }
  if (mirror_) {
    stencil::MirrorLeftRight(*img_);
    if (masks_) {
      stencil::MirrorLeftRight(*masks_);
    }
  }
  return meshAndTell();
}

}  // namespace

gerber::Expected<StencilModel> BuildStencil(const gerber::GerberFile& paste,
                                            const gerber::GerberFile* outline,
                                            const stencil::Settings& settings,
                                            const BuildProgress& progress) {
  Builder build(paste, outline, settings, progress);
  using Step = std::optional<gerber::Error> (Builder::*)();
  for (const Step s :
       {&Builder::PaintRasters, &Builder::RefuseLostOpenings, &Builder::TakeOutlineRaster,
        &Builder::OffsetOpenings, &Builder::FindBoard, &Builder::MoveWallOut}) {
    if (std::optional<gerber::Error> err = (build.*s)()) {
      return *err;
    }
  }
  return build.MeasureAndMesh();
}

}  // namespace pipeline
