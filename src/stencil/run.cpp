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
#include "stencil/build.h"
#include "stencil/console.h"
#include "stencil/log.h"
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

// The fatal line's start for a build that failed in `step`.
std::string failurePrefix(BuildStep step) {
  switch (step) {
    case BuildStep::RenderPaste:
      return "Error rendering gerber: ";
    case BuildStep::RenderOutline:
      return "Error rendering outline gerber: ";
    case BuildStep::Mesh:
    case BuildStep::Masks:
      break;
  }
  return "Error generating mesh: ";
}

void logLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    LogLine(line);
  }
}

}  // namespace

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
  gerber::Expected<gerber::GerberFile> gf = gerber::ParseGerber(config.GerberPath);
  if (!gf) {
    LogLine("Error parsing gerber: " + gf.error().Message);
    return 1;
  }
  logLines(ReaderWarnings(config.GerberPath, gf.value().State));

  std::optional<gerber::GerberFile> outlineGf;
  if (hasOutline) {
    WriteStdout("Parsing outline " + config.OutlinePath + "...\n");
    gerber::Expected<gerber::GerberFile> parsed = gerber::ParseGerber(config.OutlinePath);
    if (!parsed) {
      LogLine("Error parsing outline gerber: " + parsed.error().Message);
      return 1;
    }
    outlineGf = std::move(parsed).value();
    logLines(ReaderWarnings(config.OutlinePath, outlineGf->State));
  }

  // Published after the model, so that a failed run leaves the old PNGs too.
  struct StagedPNG {
    OutputFile File;
    std::string What;
  };
  std::vector<StagedPNG> pngs;
  BuildStep current = BuildStep::RenderPaste;
  BuildProgress progress;
  progress.Step = [&](BuildStep step) {
    current = step;
    switch (step) {
      case BuildStep::RenderPaste:
        WriteStdout("Rendering to internal image...\n");
        break;
      case BuildStep::RenderOutline:
        WriteStdout("Rendering outline to internal image...\n");
        break;
      case BuildStep::Mesh:
        WriteStdout("Generating mesh (this may take 10-20 seconds for large boards)...\n");
        break;
      case BuildStep::Masks:
        WriteStdout("Computing wall mask...\n");
        break;
    }
  };
  progress.PasteRendered = [&](const gerber::Raster& img) {
    if (const std::optional<std::string> empty = EmptyPasteWarning(config.GerberPath, img)) {
      LogLine(*empty);
    }
  };
  progress.Rendered = [&](const gerber::Raster& img, const gerber::Raster* outlineImg) {
    if (!settings.KeepPNG) {
      return;
    }
    const std::string pngPath = ReplaceExtension(config.GerberPath, ".png");
    WriteStdout("Saving intermediate PNG to " + pngPath + "...\n");
    if (std::optional<OutputFile> png = savePNG(pngPath, img, "PNG")) {
      pngs.push_back({std::move(*png), "PNG"});
    }
    if (outlineImg != nullptr) {
      const std::string outlinePngPath = ReplaceExtension(config.GerberPath, "_outline.png");
      WriteStdout("Saving intermediate Outline PNG to " + outlinePngPath + "...\n");
      if (std::optional<OutputFile> png = savePNG(outlinePngPath, *outlineImg, "Outline PNG")) {
        pngs.push_back({std::move(*png), "Outline PNG"});
      }
    }
  };
  progress.BoardMeasured = [&](const BoardMeasure& board) {
    if (const std::optional<std::string> open = OutlineWarning(config.OutlinePath, board)) {
      LogLine(*open);
    }
  };

  gerber::Expected<BoxModel> meshed =
      BuildStencil(gf.value(), outlineGf ? &*outlineGf : nullptr, settings, progress);
  if (!meshed) {
    LogLine(failurePrefix(current) + meshed.error().Message);
    return 1;
  }
  const BoxModel& mesh = meshed.value();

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
