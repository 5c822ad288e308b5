#include "stencil/run.h"

#include <sys/stat.h>

#include <cmath>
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

// Creates `path` and encodes `img` into it; failures are warnings. `what` is
// "PNG" or "Outline PNG", as the warnings name the file.
void savePNG(const std::string& path, const gerber::Raster& img, const std::string& what) {
  gerber::Expected<OutputFile> file = OutputFile::Create(path);
  if (!file) {
    LogLine("Warning: Could not create " + what + " file: " + file.error().Message);
    return;
  }
  if (const std::optional<gerber::Error> err = EncodePNG(file.value(), img)) {
    LogLine("Warning: Could not encode " + what + ": " + err->Message);
  }
}  // the file is closed here, whether or not encoding succeeded

// Pixels of the frame Render makes for `file` over `b` at `dpi`, or nothing
// when that is not a count of pixels (Render then names the problem itself).
std::optional<double> framePixels(const gerber::GerberFile& file, double dpi,
                                  const gerber::Bounds& b) {
  const double scale = file.State.Units == "IN" ? dpi : dpi / 25.4;
  const double w = (b.MaxX - b.MinX) * scale;
  const double h = (b.MaxY - b.MinY) * scale;
  if (!(w > -1 && h > -1 && w < 9e18 && h < 9e18)) {
    return std::nullopt;
  }
  return std::trunc(w) * std::trunc(h);
}

// Why the paste raster, the outline raster and the masks made from it, held
// together at one byte per pixel, cannot fit in memory; nothing when they
// can, or when one frame alone is beyond it (Render reports that one).
std::optional<std::string> framesProblem(const gerber::GerberFile& gf,
                                         const gerber::GerberFile& outlineGf, double dpi,
                                         const gerber::Bounds& bounds) {
  const std::optional<double> paste = framePixels(gf, dpi, bounds);
  const std::optional<double> outline = framePixels(outlineGf, dpi, bounds);
  const auto memory = static_cast<double>(gerber::PhysicalMemoryBytes());
  if (!paste || !outline || *paste > memory || *outline > memory ||
      *paste + 2 * *outline <= memory) {
    return std::nullopt;
  }
  auto count = [](double pixels) { return std::to_string(static_cast<int64_t>(pixels)); };
  return "the paste frame of " + count(*paste) + " pixels, the outline frame of " +
         count(*outline) + " pixels and its masks need more than the machine's " +
         std::to_string(static_cast<int64_t>(memory / (1024 * 1024))) + " MiB of memory";
}

}  // namespace

int Run(const RunConfig& config) {
  const Settings& settings = config.Values;
  const bool hasOutline = !config.OutlinePath.empty();

  if (const std::optional<std::string> refusal = findOverwrittenInput(config)) {
    LogLine(*refusal);
    return 1;
  }

  WriteStdout("Parsing " + config.GerberPath + "...\n");
  gerber::Expected<gerber::GerberFile> gf = gerber::ParseGerber(config.GerberPath);
  if (!gf) {
    LogLine("Error parsing gerber: " + gf.error().Message);
    return 1;
  }

  std::optional<gerber::GerberFile> outlineGf;
  if (hasOutline) {
    WriteStdout("Parsing outline " + config.OutlinePath + "...\n");
    gerber::Expected<gerber::GerberFile> parsed = gerber::ParseGerber(config.OutlinePath);
    if (!parsed) {
      LogLine("Error parsing outline gerber: " + parsed.error().Message);
      return 1;
    }
    outlineGf = std::move(parsed).value();
  }

  // One drawing area for both files. Strict comparisons: a NaN never replaces a value.
  gerber::Bounds bounds = gf.value().CalculateBounds();
  if (outlineGf) {
    const gerber::Bounds o = outlineGf->CalculateBounds();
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
  const double margin = 5 + settings.WallThickness;
  bounds.MinX -= margin;
  bounds.MinY -= margin;
  bounds.MaxX += margin;
  bounds.MaxY += margin;

  WriteStdout("Rendering to internal image...\n");
  if (outlineGf) {
    if (const std::optional<std::string> why =
            framesProblem(gf.value(), *outlineGf, settings.DPI, bounds)) {
      LogLine("Error rendering gerber: " + *why);
      return 1;
    }
  }
  gerber::Expected<gerber::Raster> rendered = gf.value().Render(settings.DPI, bounds);
  if (!rendered) {
    LogLine("Error rendering gerber: " + rendered.error().Message);
    return 1;
  }
  const gerber::Raster img = std::move(rendered).value();

  std::optional<gerber::Raster> outlineImg;
  if (outlineGf) {
    WriteStdout("Rendering outline to internal image...\n");
    gerber::Expected<gerber::Raster> outlineRendered = outlineGf->Render(settings.DPI, bounds);
    if (!outlineRendered) {
      LogLine("Error rendering outline gerber: " + outlineRendered.error().Message);
      return 1;
    }
    outlineImg = std::move(outlineRendered).value();
  }

  if (settings.KeepPNG) {
    const std::string pngPath = ReplaceExtension(config.GerberPath, ".png");
    WriteStdout("Saving intermediate PNG to " + pngPath + "...\n");
    savePNG(pngPath, img, "PNG");
    if (outlineImg) {
      const std::string outlinePngPath = ReplaceExtension(config.GerberPath, "_outline.png");
      WriteStdout("Saving intermediate Outline PNG to " + outlinePngPath + "...\n");
      savePNG(outlinePngPath, *outlineImg, "Outline PNG");
    }
  }

  WriteStdout("Generating mesh (this may take 10-20 seconds for large boards)...\n");
  std::optional<WallMasks> masks;
  if (outlineImg) {
    WriteStdout("Computing wall mask...\n");
    masks = ComputeWallMask(*outlineImg, settings.WallThickness, settings.PixelToMM);
    // The masks hold all the mesher needs of the outline.
    outlineImg.reset();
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

  WriteStdout("Success! Happy printing.\n");
  return 0;
}

}  // namespace stencil
