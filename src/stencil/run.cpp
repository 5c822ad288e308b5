#include "stencil/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "raster/parallel.h"
#include "raster/raster.h"
#include "stencil/build.h"
#include "stencil/console.h"
#include "stencil/layer_role.h"
#include "stencil/layer_set.h"
#include "stencil/log.h"
#include "stencil/output_file.h"
#include "stencil/png.h"
#include "stencil/quote.h"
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
std::optional<std::string> findOverwrittenInput(const std::vector<std::string>& inputs,
                                                const std::vector<std::string>& outputs) {
  for (const std::string& out : outputs) {
    for (const std::string& in : inputs) {
      if (sameFile(out, in)) {
        std::string message = "Error: output ";
        message.append(ShownName(out)).append(" would overwrite input ").append(ShownName(in));
        return message;
      }
    }
  }
  return std::nullopt;
}

// One layer file to read: a file on disk, or a set member held in memory.
struct LayerInput {
  std::string Display;   // as the progress lines and messages show it
  std::string DiskPath;  // empty for a member held in memory
  std::string Text;      // the content of a member held in memory
  std::string Head;      // the first bytes, for the attribute checks
};

LayerInput diskInput(const std::string& path) {
  return {ShownName(path), path, {}, ReadFileHead(path)};
}

// What the run reads and writes, resolved from the command line.
struct RunInputs {
  LayerInput Paste;
  std::optional<LayerInput> Outline;
  std::string ModelPath;
  std::vector<std::string> Protected;  // files the outputs must not replace
};

// The model's default name for a paste layer read from a zip archive: the
// entry's base name with ".stl", beside the archive. The entry name is never
// used as a path: only its last component, and the archive's own name when
// that is empty.
std::string besideArchive(const std::string& archive, const std::string& entry) {
  const size_t cut = entry.find_last_of("/\\");
  std::string base = cut == std::string::npos ? entry : entry.substr(cut + 1);
  base = ReplaceExtension(base, "");
  const size_t slash = archive.rfind('/');
  if (base.empty() || base == "." || base == "..") {
    return ReplaceExtension(archive, ".stl");
  }
  return (slash == std::string::npos ? std::string() : archive.substr(0, slash + 1)) + base +
         ".stl";
}

// Reads the set named by the first path and picks its layers. The error is
// the fatal line.
gerber::Expected<RunInputs> resolveSet(const RunConfig& config, SetKind kind) {
  gerber::Expected<LayerSet> opened = OpenLayerSet(config.GerberPath, kind);
  if (!opened) {
    return gerber::Error{"Error reading set: " + opened.error().Message};
  }
  const LayerSet& set = opened.value();
  const BoardSide side =
      config.Values.Side == StencilSide::Bottom ? BoardSide::Bottom : BoardSide::Top;
  gerber::Expected<LayerChoice> chosen = ChooseLayers(set, side);
  if (!chosen) {
    return chosen.error();
  }
  const LayerChoice& choice = chosen.value();
  RunInputs inputs;
  const auto input = [&set](const SetMember& m) -> gerber::Expected<LayerInput> {
    if (!m.DiskPath.empty()) {
      LayerInput in = diskInput(m.DiskPath);
      in.Display = m.Display;
      return in;
    }
    gerber::Expected<std::string> text = ReadMember(set, m);
    if (!text) {
      return gerber::Error{"Error reading set: " + text.error().Message};
    }
    LayerInput in{m.Display, {}, std::move(text).value(), {}};
    in.Head = in.Text.substr(0, kHeadBytes);
    return in;
  };
  const SetMember& paste = set.Members[choice.Paste];
  gerber::Expected<LayerInput> pasteInput = input(paste);
  if (!pasteInput) {
    return pasteInput.error();
  }
  inputs.Paste = std::move(pasteInput).value();
  std::string using_ = "Using paste layer " + paste.Display + " (" +
                       std::string(EvidenceName(paste.Class.Source)) + ")";
  if (choice.Outline) {
    const SetMember& outline = set.Members[*choice.Outline];
    gerber::Expected<LayerInput> outlineInput = input(outline);
    if (!outlineInput) {
      return outlineInput.error();
    }
    inputs.Outline = std::move(outlineInput).value();
    using_ += " and outline " + outline.Display;
  } else {
    using_ += " and no outline";
  }
  WriteStdout(using_ + "\n");

  if (config.OutputNamed) {
    inputs.ModelPath = config.OutputPath;
  } else if (set.Kind == SetKind::Zip) {
    inputs.ModelPath = PathWithoutControlBytes(besideArchive(set.Path, paste.Name));
  } else {
    inputs.ModelPath = PathWithoutControlBytes(ReplaceExtension(paste.DiskPath, ".stl"));
  }
  // The set itself and every member that could be a layer or is a job file.
  inputs.Protected.push_back(set.Path);
  inputs.Protected.push_back(inputs.Paste.DiskPath);
  if (inputs.Outline) {
    inputs.Protected.push_back(inputs.Outline->DiskPath);
  }
  for (const SetMember& m : set.Members) {
    if (!m.DiskPath.empty() && (m.IsJobFile || m.Candidate)) {
      inputs.Protected.push_back(m.DiskPath);
    }
  }
  return inputs;
}

// A raster being saved as a staged PNG file, kept to be published with the
// model; failures are warnings and leave nothing behind. `What` is "PNG" or
// "Outline PNG", as the warnings name the file. The file is created and ends
// (kept or removed) on the run's own thread, where the signals that remove
// temporary files are taken; only the encoding may run on another.
struct SavingPNG {
  std::string What;
  gerber::Expected<OutputFile> File;
  std::optional<gerber::Error> Failed;  // encoding or flushing

  SavingPNG(const std::string& path, std::string what)
      : What(std::move(what)), File(OutputFile::Create(path)) {}

  void Encode(const gerber::Raster& img) {
    if (File) {
      Failed = EncodePNG(File.value(), img);
      if (!Failed) {
        Failed = File.value().Finish();
      }
    }
  }

  // The file to publish, or nothing after telling why.
  std::optional<OutputFile> Result() {
    if (!File) {
      LogLine("Warning: Could not create " + What + " file: " + File.error().Message);
      return std::nullopt;
    }
    if (Failed) {
      LogLine("Warning: Could not encode " + What + ": " + Failed->Message);
      return std::nullopt;
    }
    return std::move(File).value();
  }
};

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

// The side the model is built for: -side as given, or for auto the side a
// paste layer declares (its file function, else its name); a set's paste
// layer is the side -side asked for.
StencilSide resolveSide(StencilSide asked, const LayerInput& paste, bool fromSet) {
  if (asked != StencilSide::Auto) {
    return asked;
  }
  if (fromSet) {
    return StencilSide::Top;
  }
  const LayerClass layer = ClassifyLayer(paste.Display, paste.Head);
  return layer.Role == LayerRole::Paste && layer.Side == BoardSide::Bottom ? StencilSide::Bottom
                                                                           : StencilSide::Top;
}

void logLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    LogLine(line);
  }
}

// Reads one layer: from its file, or from the member's text in memory.
gerber::Expected<gerber::GerberFile> parseLayer(const LayerInput& input) {
  if (!input.DiskPath.empty()) {
    return gerber::ReadGerberFile(input.DiskPath);
  }
  gerber::Expected<gerber::GerberFile> file = gerber::ReadGerber(input.Text);
  if (!file) {
    return gerber::Error{input.Display + ": " + file.error().Message};
  }
  return file;
}

}  // namespace

int Run(const RunConfig& config) {
  Settings settings = config.Values;

  RunInputs inputs;
  const std::optional<SetKind> kind = SetKindOf(config.GerberPath);
  if (kind) {
    if (!config.OutlinePath.empty()) {
      const StartUp error =
          OptionError(config.Program,
                      "a second path cannot be given with a set (a folder, a zip archive or "
                      "a job file): " +
                          config.OutlinePath);
      for (const ConsoleLine& line : error.Output) {
        WriteStderr(line.Text);
      }
      return error.ExitStatus;
    }
    gerber::Expected<RunInputs> resolved = resolveSet(config, *kind);
    if (!resolved) {
      LogLine(resolved.error().Message);
      return 1;
    }
    inputs = std::move(resolved).value();
  } else {
    inputs.Paste = diskInput(config.GerberPath);
    if (!config.OutlinePath.empty()) {
      inputs.Outline = diskInput(config.OutlinePath);
    }
    inputs.ModelPath = config.OutputPath;
    inputs.Protected.push_back(config.GerberPath);
    if (!config.OutlinePath.empty()) {
      inputs.Protected.push_back(config.OutlinePath);
    }
  }
  const bool hasOutline = inputs.Outline.has_value();
  settings.Side = resolveSide(settings.Side, inputs.Paste, kind.has_value());
  const bool mirrored = settings.Side == StencilSide::Bottom;

  const bool oneFile = hasOutline && !inputs.Paste.DiskPath.empty() &&
                       sameFile(inputs.Paste.DiskPath, inputs.Outline->DiskPath);
  if (const std::optional<std::string> problem = WrongLayerProblem(
          inputs.Paste.Display, inputs.Paste.Head, hasOutline ? &inputs.Outline->Display : nullptr,
          hasOutline ? std::string_view(inputs.Outline->Head) : std::string_view(), oneFile)) {
    LogLine(*problem);
    return 1;
  }

  // The PNG files are named after the model file.
  const std::string pngPath = ReplaceExtension(inputs.ModelPath, ".png");
  const std::string outlinePngPath = ReplaceExtension(inputs.ModelPath, "_outline.png");
  std::vector<std::string> outputs{inputs.ModelPath};
  if (settings.KeepPNG) {
    outputs.push_back(pngPath);
    if (hasOutline) {
      outputs.push_back(outlinePngPath);
    }
  }
  std::erase(inputs.Protected, std::string());
  if (const std::optional<std::string> refusal = findOverwrittenInput(inputs.Protected, outputs)) {
    LogLine(*refusal);
    return 1;
  }
  // A model that cannot be written is refused before the work, not after it.
  if (const std::optional<gerber::Error> err = CheckOutputPath(inputs.ModelPath)) {
    LogLine("Error writing STL: " + err->Message);
    return 1;
  }
  // The files this run replaces leave memory beside the work (see
  // ReleaseCachedPages), before they are replaced.
  std::jthread released = ReleaseReplacedFiles(outputs, gerber::ThreadCount() > 1);

  WriteStdout("Parsing " + inputs.Paste.Display + "...\n");
  gerber::Expected<gerber::GerberFile> gf = parseLayer(inputs.Paste);
  if (!gf) {
    LogLine("Error parsing gerber: " + gf.error().Message);
    return 1;
  }
  if (const std::optional<std::string> big =
          DrawingSizeProblem(gf.value(), settings.MaxDrawingMM)) {
    LogLine("Error parsing gerber: " + inputs.Paste.Display + ": " + *big);
    return 1;
  }
  logLines(ReaderWarnings(inputs.Paste.Display, gf.value().State));

  std::optional<gerber::GerberFile> outlineGf;
  if (hasOutline) {
    WriteStdout("Parsing outline " + inputs.Outline->Display + "...\n");
    gerber::Expected<gerber::GerberFile> parsed = parseLayer(*inputs.Outline);
    if (!parsed) {
      LogLine("Error parsing outline gerber: " + parsed.error().Message);
      return 1;
    }
    if (const std::optional<std::string> big =
            DrawingSizeProblem(parsed.value(), settings.MaxDrawingMM)) {
      LogLine("Error parsing outline gerber: " + inputs.Outline->Display + ": " + *big);
      return 1;
    }
    outlineGf = std::move(parsed).value();
    logLines(ReaderWarnings(inputs.Outline->Display, outlineGf->State));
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
        if (mirrored) {
          WriteStdout("Bottom side: mirroring the model left to right...\n");
        }
        WriteStdout("Generating mesh (this may take 10-20 seconds for large boards)...\n");
        break;
      case BuildStep::Masks:
        WriteStdout("Computing wall mask...\n");
        break;
    }
  };
  progress.PasteRendered = [&](const gerber::Raster& img) {
    if (const std::optional<std::string> empty = EmptyPasteWarning(inputs.Paste.Display, img)) {
      LogLine(*empty);
    }
  };
  // Only a run that keeps the PNGs asks for the rasters: the builder may then
  // compute the masks while the paste layer is painted.
  if (settings.KeepPNG) {
    progress.Rendered = [&](const gerber::Raster& img, const gerber::Raster* outlineImg) {
      auto keep = [&](SavingPNG& png) {
        if (std::optional<OutputFile> file = png.Result()) {
          pngs.push_back({std::move(*file), png.What});
        }
      };
      WriteStdout("Saving intermediate PNG to " + ShownName(pngPath) + "...\n");
      SavingPNG paste(pngPath, "PNG");
      if (outlineImg == nullptr) {
        paste.Encode(img);
        keep(paste);
        return;
      }
      // The two files are encoded side by side (tens of milliseconds each
      // on a medium board); their lines come in the order of saving one
      // after the other.
      SavingPNG outlinePNG(outlinePngPath, "Outline PNG");
      gerber::RunBeside([&] { paste.Encode(img); }, [&] { outlinePNG.Encode(*outlineImg); });
      keep(paste);
      WriteStdout("Saving intermediate Outline PNG to " + ShownName(outlinePngPath) + "...\n");
      keep(outlinePNG);
    };
  }
  progress.BoardMeasured = [&](const BoardMeasure& board) {
    if (const std::optional<std::string> open = OutlineWarning(inputs.Outline->Display, board)) {
      LogLine(*open);
    }
  };

  progress.OpeningsMeasured = [&](const gerber::Expected<OpeningsReport>& report, int64_t removed) {
    if (!report) {
      LogLine("Warning: Could not measure the openings: " + report.error().Message);
      return;
    }
    logLines(PrintabilityWarnings(report.value(), settings.StencilHeight, settings.DPI, removed,
                                  settings.OpeningOffset));
  };

  // The model file is written (under its temporary name) as soon as the
  // model is made, while the openings may still be measured; it is put in
  // place, and its errors told, where the run reaches it.
  std::optional<gerber::Expected<OutputFile>> staged;
  progress.Meshed = [&](const StencilModel& m) {
    staged.emplace(std::visit([&](const auto& x) { return StageSTL(inputs.ModelPath, x); }, m));
  };

  gerber::Expected<StencilModel> meshed =
      BuildStencil(gf.value(), outlineGf ? &*outlineGf : nullptr, settings, progress);
  if (!meshed) {
    LogLine(failurePrefix(current) + meshed.error().Message);
    return 1;
  }
  const StencilModel& model = meshed.value();

  WriteStdout("Saving to " + ShownName(inputs.ModelPath) + " (" +
              std::to_string(TriangleCount(model)) + " triangles)...\n");
  if (!staged) {
    staged.emplace(std::visit([&](const auto& m) { return StageSTL(inputs.ModelPath, m); }, model));
  }
  if (released.joinable()) {
    released.join();
  }
  std::optional<gerber::Error> err =
      *staged ? staged->value().Publish() : std::optional<gerber::Error>(staged->error());
  if (err) {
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
