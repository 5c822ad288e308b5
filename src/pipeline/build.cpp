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

gerber::Expected<StencilModel> BuildStencil(const gerber::GerberFile& paste,
                                            const gerber::GerberFile* outline,
                                            const stencil::Settings& settings,
                                            const BuildProgress& progress) {
  auto step = [&](BuildStep s) {
    if (progress.Step) {
      progress.Step(s);
    }
  };
  // One drawing area for both files, in millimetres whatever their units, so
  // both rasters get one size and line up.
  const raster::Bounds area = DrawingArea(paste, outline, settings);

  step(BuildStep::RenderPaste);
  // With an outline whose three frames fit, both files are painted at once;
  // the verdicts come in the order of painting one after the other.
  // When no one asks for the outline raster, its masks are computed there too,
  // and the paste waits for the outline's raster: the outline's frame gets the
  // threads first, and the paste's is cleared and painted beside the masks.
  std::optional<gerber::Expected<raster::Raster>> outlineRendered;
  std::optional<gerber::Expected<raster::Raster>> rendered;
  std::optional<stencil::BoardMasks> masks;
  std::optional<stencil::BoardMeasure> measured;
  std::exception_ptr masksFailed;  // thrown where the masks are computed in turn
  if (const auto size = raster::FrameSize(area, settings.DPI);
      outline != nullptr && size &&
      !OutlineFrameProblem(size->first, size->second, raster::MemoryLimitBytes())) {
    std::atomic<bool> outlineDone{false};
    // Task 0 (the outline) is taken first, so the paste never waits for a
    // task that no thread runs.
    raster::ParallelFor(2, [&](int64_t task) {
      if (task == 1) {
        if (!progress.Rendered) {
          outlineDone.wait(false);
        }
        rendered.emplace(raster::Render(paste, settings.DPI, area));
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
        outlineRendered.emplace(raster::Render(*outline, settings.DPI, area, kOutlineLines));
      }
      if (!progress.Rendered && *outlineRendered) {
        try {
          measured.emplace();
          masks = stencil::ComputeBoardMasks(std::move(*outlineRendered).value(),
                                             settings.WallThickness, &*measured);
        } catch (...) {
          masksFailed = std::current_exception();
        }
      }
    });
  } else {
    rendered.emplace(raster::Render(paste, settings.DPI, area));
  }
  if (!*rendered) {
    return rendered->error();
  }
  raster::Raster img = std::move(*rendered).value();
  rendered.reset();
  // Shapes that are all lost to the resolution (none covers a pixel centre)
  // would make a sheet without openings; the run fails instead. A shape two
  // pixels wide or more does cover one: its loss is another matter (clear
  // objects erasing it), told as an empty paste layer.
  const double pitch = img.Placement().PitchMM;
  if (!img.Empty() && !img.AnyWhite()) {
    const raster::ExtentParts drawn = raster::MeasureExtent(paste);
    if (drawn.DarkObjects > 0 && drawn.SmallestMM < 2 * pitch) {
      step(BuildStep::Resolution);
      char text[200];
      std::snprintf(text, sizeof text,
                    "at %g DPI no paste opening covers a pixel centre (the smallest is %.2f mm, "
                    "%.2f px); use a higher -dpi",
                    settings.DPI, drawn.SmallestMM, drawn.SmallestMM / pitch);
      return gerber::Error{text};
    }
  }
  if (progress.PasteRendered) {
    progress.PasteRendered(img);
  }

  std::optional<raster::Raster> outlineImg;
  if (outline != nullptr) {
    step(BuildStep::RenderOutline);
    // Each raster alone fits the machine, but the build holds three frames at
    // once; refuse before the memory runs out rather than be killed for it.
    if (const std::optional<std::string> problem =
            OutlineFrameProblem(img.Width(), img.Height(), raster::MemoryLimitBytes())) {
      return gerber::Error{*problem};
    }
  }
  if (outline != nullptr && !masks && !masksFailed) {
    if (!outlineRendered) {
      outlineRendered.emplace(raster::Render(*outline, settings.DPI, area, kOutlineLines));
    }
    if (!*outlineRendered) {
      return outlineRendered->error();
    }
    outlineImg = std::move(*outlineRendered).value();
    outlineRendered.reset();
  }
  if (progress.Rendered) {
    progress.Rendered(img, outlineImg ? &*outlineImg : nullptr);
  }

  step(BuildStep::Mesh);
  // The rasters as drawn have been told; from here on they are the model's.
  int64_t removed = 0;
  if (settings.OpeningOffset != 0) {
    gerber::Expected<stencil::OffsetOutcome> offset =
        stencil::OffsetOpenings(img, settings.OpeningOffset);
    if (!offset) {
      return offset.error();
    }
    removed = offset.value().Vanished;
  }
  if (outline != nullptr) {
    step(BuildStep::Masks);
    if (masksFailed) {
      std::rethrow_exception(masksFailed);
    }
    // The masks hold all the mesher needs of the outline.
    if (!masks) {
      measured.emplace();
      masks =
          stencil::ComputeBoardMasks(std::move(*outlineImg), settings.WallThickness, &*measured);
      outlineImg.reset();
    }
    // A closed outline whose board the masks cannot find at this resolution
    // (too small for its wall, say) would make a model without a sheet.
    if (measured->Pixels == 0 && !img.Empty() && raster::MeasureExtent(*outline).ClosedLines) {
      step(BuildStep::Resolution);
      char text[200];
      std::snprintf(text, sizeof text,
                    "at %g DPI the board inside the closed outline covers no pixel; use a higher "
                    "-dpi",
                    settings.DPI);
      return gerber::Error{text};
    }
    if (progress.BoardMeasured) {
      progress.BoardMeasured(*measured);
    }
    if (std::optional<gerber::Error> err =
            stencil::ApplyWallClearance(*masks, settings.WallClearance, settings.WallThickness)) {
      return *err;
    }
  }
  const bool mirror = settings.Side == stencil::StencilSide::Bottom;
  gerber::Expected<stencil::OpeningsReport> found = stencil::OpeningsReport{};
  // The figures come from the drawing, painted again finer, so they do not
  // hang on the model's resolution; with an opening offset, which the model's
  // pixels alone carry, or a model too fine to paint again, from the model.
  auto findOpenings = [&] {
    const stencil::BoardMasks* board = masks ? &*masks : nullptr;
    const double drawn = static_cast<double>(img.Width()) * static_cast<double>(img.Height()) *
                         static_cast<double>(stencil::kDrawnFactor * stencil::kDrawnFactor);
    if (settings.OpeningOffset == 0 && drawn <= stencil::kMaxDrawnPixels) {
      found = stencil::MeasureDrawnOpenings(paste, area, settings.DPI, board, img.Width(),
                                            img.Height(), settings.StencilHeight, mirror);
    } else {
      found = stencil::MeasureOpenings(img, board, img.Placement().PitchMM, settings.StencilHeight,
                                       img.Width(), mirror);
    }
  };
  auto tellOpenings = [&] { progress.OpeningsMeasured(found, removed); };
  auto mesh = [&]() -> gerber::Expected<StencilModel> {
    const stencil::BoardMasks* board = masks ? &*masks : nullptr;
    if (settings.Mesh != stencil::MeshLayout::Boxes) {
      gerber::Expected<mesh::SolidMesh> solid = settings.Mesh == stencil::MeshLayout::Smooth
                                                    ? mesh::GenerateSmoothMesh(img, board, settings)
                                                    : mesh::GenerateSolidMesh(img, board, settings);
      if (!solid) {
        return solid.error();
      }
      return StencilModel(std::move(solid).value());
    }
    gerber::Expected<mesh::BoxModel> boxes = mesh::BuildBoxes(img, board, settings);
    if (!boxes) {
      return boxes.error();
    }
    return StencilModel(std::move(boxes).value());
  };
  // The model, told as soon as it is made.
  auto meshAndTell = [&]() -> gerber::Expected<StencilModel> {
    gerber::Expected<StencilModel> model = mesh();
    if (model && progress.Meshed) {
      progress.Meshed(model.value());
    }
    return model;
  };
  if (progress.OpeningsMeasured && !mirror) {
    // The openings are found while the model is meshed (and told) on this
    // thread from the same rasters; they are told before the model returns.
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
        findOpenings);
    tellOpenings();
    if (meshFailed) {
      std::rethrow_exception(meshFailed);
    }
    return std::move(*model);
  }
  if (progress.OpeningsMeasured) {
    findOpenings();
    tellOpenings();
  }
  if (mirror) {
    stencil::MirrorLeftRight(img);
    if (masks) {
      stencil::MirrorLeftRight(*masks);
    }
  }
  return meshAndTell();
}

}  // namespace pipeline
