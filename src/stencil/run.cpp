#include "stencil/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gerber/model.h"
#include "gerber/raster.h"
#include "gerber/reader.h"
#include "stencil/console.h"
#include "stencil/log.h"
#include "stencil/masks.h"
#include "stencil/mesh.h"
#include "stencil/output_file.h"
#include "stencil/png.h"
#include "stencil/stl.h"
#include "stencil/warnings.h"

namespace stencil {
namespace {

// True when `a` and `b` name one file: the same text, or two existing paths
// that reach the same inode (hard links, symlinks, "./" and the like).
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) {
    return true;
  }
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The message refusing a run whose output would replace one of its inputs.
std::optional<std::string> findOverwrittenInput(const RunConfig& config) {
  std::vector<std::string> inputs{config.GerberPath};
  if (!config.OutlinePath.empty()) {
    inputs.push_back(config.OutlinePath);
  }
  std::vector<std::string> outputs{config.OutputPath};
  if (config.Values.KeepPNG) {
    outputs.push_back(ReplaceExtension(config.GerberPath, ".png"));
    if (!config.OutlinePath.empty()) {
      outputs.push_back(ReplaceExtension(config.GerberPath, "_outline.png"));
    }
  }
  for (const std::string& out : outputs) {
    for (const std::string& in : inputs) {
      if (sameFile(out, in)) {
        std::string message = "Error: output ";
        message.append(out).append(" would overwrite input ").append(in);
        return message;
      }
    }
  }
  return std::nullopt;
}

// Encodes `img` into a staged file for `path`, kept to be published with the
// model; failures are warnings and leave nothing behind. `what` is "PNG" or
// "Outline PNG", as the warnings name the file.
std::optional<OutputFile> savePNG(const std::string& path, const gerber::Raster& img,
                                  const std::string& what) {
  gerber::Expected<OutputFile> file = OutputFile::Create(path);
  if (!file) {
    LogLine("Warning: Could not create " + what + " file: " + file.error().Message);
    return std::nullopt;
  }
  std::optional<gerber::Error> err = EncodePNG(file.value(), img);
  if (!err) {
    err = file.value().Finish();
  }
  if (err) {
    LogLine("Warning: Could not encode " + what + ": " + err->Message);
    return std::nullopt;
  }
  return std::move(file).value();
}

void logLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    LogLine(line);
  }
}

}  // namespace

std::optional<std::string> OutlineFrameProblem(int64_t width, int64_t height, int64_t memoryBytes) {
  constexpr int64_t kBytesPerPixel = 3;  // paste raster, outline raster, masks
  constexpr int64_t kMiB = 1024 * 1024;
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const int64_t budget = memoryBytes / kBytesPerPixel;
  if (height <= budget / width) {
    return std::nullopt;
  }
  // In floating point: the product of two arbitrary sizes may not fit 64 bits.
  char needed[64];
  std::snprintf(needed, sizeof needed, "%.0f",
                static_cast<double>(width) * static_cast<double>(height) * kBytesPerPixel / kMiB);
  return "a frame of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
         needed + " MiB for the paste raster, the outline raster and the masks, more than the " +
         std::to_string(memoryBytes / kMiB) + " MiB of memory available";
}

gerber::Bounds DrawingArea(const gerber::GerberFile& paste, const gerber::GerberFile* outline,
                           double wallThickness) {
  gerber::Bounds bounds = paste.CalculateBounds();
  if (outline != nullptr) {
    const gerber::Bounds o = outline->CalculateBounds();
    if (o.MinX < bounds.MinX) {
      bounds.MinX = o.MinX;
    }
    if (o.MinY < bounds.MinY) {
      bounds.MinY = o.MinY;
    }
    if (o.MaxX > bounds.MaxX) {
      bounds.MaxX = o.MaxX;
    }
    if (o.MaxY > bounds.MaxY) {
      bounds.MaxY = o.MaxY;
    }
  }
  const double margin = 5 + wallThickness;
  bounds.MinX -= margin;
  bounds.MinY -= margin;
  bounds.MaxX += margin;
  bounds.MaxY += margin;
  return bounds;
}

int Run(const RunConfig& config) {
  const Settings& settings = config.Values;
  const bool hasOutline = !config.OutlinePath.empty();

  if (const std::optional<std::string> refusal = findOverwrittenInput(config)) {
    LogLine(*refusal);
    return 1;
  }
  // A model that cannot be written is refused before the work, not after it.
  if (const std::optional<gerber::Error> err = CheckOutputPath(config.OutputPath)) {
    LogLine("Error writing STL: " + err->Message);
    return 1;
  }

  WriteStdout("Parsing " + config.GerberPath + "...\n");
  gerber::Expected<gerber::GerberFile> gf = gerber::ReadGerberFile(config.GerberPath);
  if (!gf) {
    LogLine("Error parsing gerber: " + gf.error().Message);
    return 1;
  }
  logLines(ReaderWarnings(config.GerberPath, gf.value().State));

  std::optional<gerber::GerberFile> outlineGf;
  if (hasOutline) {
    WriteStdout("Parsing outline " + config.OutlinePath + "...\n");
    gerber::Expected<gerber::GerberFile> parsed = gerber::ReadGerberFile(config.OutlinePath);
    if (!parsed) {
      LogLine("Error parsing outline gerber: " + parsed.error().Message);
      return 1;
    }
    outlineGf = std::move(parsed).value();
    logLines(ReaderWarnings(config.OutlinePath, outlineGf->State));
  }

  // One drawing area for both files, in millimetres whatever their units, so
  // both rasters get one size and line up.
  const gerber::Bounds bounds =
      DrawingArea(gf.value(), outlineGf ? &*outlineGf : nullptr, settings.WallThickness);

  WriteStdout("Rendering to internal image...\n");
  gerber::Expected<gerber::Raster> rendered = gf.value().Render(settings.DPI, bounds);
  if (!rendered) {
    LogLine("Error rendering gerber: " + rendered.error().Message);
    return 1;
  }
  const gerber::Raster img = std::move(rendered).value();
  if (const std::optional<std::string> empty = EmptyPasteWarning(config.GerberPath, img)) {
    LogLine(*empty);
  }

  std::optional<gerber::Raster> outlineImg;
  if (outlineGf) {
    WriteStdout("Rendering outline to internal image...\n");
    // Each raster alone fits the machine, but the run holds three frames at
    // once; refuse before the memory runs out rather than be killed for it.
    if (const std::optional<std::string> problem =
            OutlineFrameProblem(img.Width(), img.Height(), gerber::MemoryLimitBytes())) {
      LogLine("Error rendering outline gerber: " + *problem);
      return 1;
    }
    gerber::Expected<gerber::Raster> outlineRendered = outlineGf->Render(settings.DPI, bounds);
    if (!outlineRendered) {
      LogLine("Error rendering outline gerber: " + outlineRendered.error().Message);
      return 1;
    }
    outlineImg = std::move(outlineRendered).value();
  }

  // Published after the model, so that a failed run leaves the old PNGs too.
  struct StagedPNG {
    OutputFile File;
    std::string What;
  };
  std::vector<StagedPNG> pngs;
  if (settings.KeepPNG) {
    const std::string pngPath = ReplaceExtension(config.GerberPath, ".png");
    WriteStdout("Saving intermediate PNG to " + pngPath + "...\n");
    if (std::optional<OutputFile> png = savePNG(pngPath, img, "PNG")) {
      pngs.push_back({std::move(*png), "PNG"});
    }
    if (outlineImg) {
      const std::string outlinePngPath = ReplaceExtension(config.GerberPath, "_outline.png");
      WriteStdout("Saving intermediate Outline PNG to " + outlinePngPath + "...\n");
      if (std::optional<OutputFile> png = savePNG(outlinePngPath, *outlineImg, "Outline PNG")) {
        pngs.push_back({std::move(*png), "Outline PNG"});
      }
    }
  }

  WriteStdout("Generating mesh (this may take 10-20 seconds for large boards)...\n");
  std::optional<WallMasks> masks;
  if (outlineImg) {
    WriteStdout("Computing wall mask...\n");
    // The masks hold all the mesher needs of the outline, in its raster's memory.
    masks = ComputeWallMask(std::move(*outlineImg), settings.WallThickness, settings.PixelToMM);
    outlineImg.reset();
    if (const std::optional<std::string> open =
            OutlineWarning(config.OutlinePath, MeasureBoard(*masks))) {
      LogLine(*open);
    }
  }
  gerber::Expected<Mesh> meshed = GenerateMeshFromImages(img, masks ? &*masks : nullptr, settings);
  if (!meshed) {
    LogLine("Error generating mesh: " + meshed.error().Message);
    return 1;
  }
  const Mesh& mesh = meshed.value();

  WriteStdout("Saving to " + config.OutputPath + " (" + std::to_string(mesh.TriangleCount()) +
              " triangles)...\n");
  if (const std::optional<gerber::Error> err = WriteSTL(config.OutputPath, mesh)) {
    LogLine("Error writing STL: " + err->Message);
    return 1;
  }
  for (StagedPNG& png : pngs) {
    if (const std::optional<gerber::Error> err = png.File.Publish()) {
      LogLine("Warning: Could not create " + png.What + " file: " + err->Message);
    }
  }

  WriteStdout("Success! Happy printing.\n");
  return 0;
}

}  // namespace stencil
