#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cli/console.h"
#include "cli/log.h"
#include "cli/warnings.h"
#include "gerber/file.h"
#include "gerber/model.h"
#include "gerber/quote.h"
#include "gerber/reader.h"
#include "output/output_file.h"
#include "output/png.h"
#include "output/preview.h"
#include "output/stl.h"
#include "pipeline/build.h"
#include "raster/parallel.h"
#include "raster/raster.h"
#include "sets/layer_role.h"
#include "sets/layer_set.h"
#include "stencil/printer.h"

namespace cli {
namespace {

// A file the outputs must not replace: by its path, and by its identity on
// disk where known (so that hard links, symbolic links and "./" reach it too).
struct ProtectedFile {
  std::string Path;
  std::optional<std::pair<dev_t, ino_t>> Id;
};

std::optional<std::pair<dev_t, ino_t>> identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return std::make_pair(st.st_dev, st.st_ino);
}

// True when `a` and `b` name one file: the same text, or two existing paths
// that reach the same inode.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) {
    return true;
  }
  const auto ia = identityOf(a);
  return ia && ia == identityOf(b);
}

// The message refusing a run whose output would replace one of its inputs.
std::optional<std::string> findOverwrittenInput(std::vector<ProtectedFile> inputs,
                                                const std::vector<std::string>& outputs) {
  for (ProtectedFile& in : inputs) {
    if (!in.Id) {
      in.Id = identityOf(in.Path);
    }
  }
  for (const std::string& out : outputs) {
    const auto id = identityOf(out);
    for (const ProtectedFile& in : inputs) {
      if (out == in.Path || (id && id == in.Id)) {
        std::string message = "Error: output ";
        message.append(gerber::ShownName(out))
            .append(" would overwrite input ")
            .append(gerber::ShownName(in.Path));
        return message;
      }
    }
  }
  return std::nullopt;
}

// The refusal of an output the tool named inside a set when something other
// than a regular file is in its place: a symbolic link there (which may lead
// anywhere, as the set may come from someone else) is never followed. -o
// names the model, and so the PNG files too.
std::optional<std::string> findUnsafeOutput(const std::vector<std::string>& outputs,
                                            const std::string& model) {
  for (const std::string& out : outputs) {
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
      continue;
    }
    const bool link = S_ISLNK(st.st_mode);
    std::string message = "Error: output ";
    message.append(gerber::ShownName(out))
        .append(link ? " is a symbolic link; give -o " : " is not a regular file; give -o ")
        .append(gerber::ShownName(model))
        .append(link ? " to write through it" : " to write to it");
    return message;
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
  return {gerber::ShownName(path), path, {}, sets::ReadFileHead(path)};
}

// What the run reads and writes, resolved from the command line.
struct RunInputs {
  LayerInput Paste;
  std::optional<LayerInput> Outline;
  std::string ModelPath;
  std::vector<ProtectedFile> Protected;  // files the outputs must not replace
  bool OutputsInSet = false;             // the outputs are named by the tool, inside a set
  std::optional<double> JobThickness;    // the board thickness a job file of the set states
  std::string JobThicknessSource;        // that job file, as messages show it
};

// The model's default name for a set read from a zip archive: the
// archive's name without its extension and with the side, beside it
// (boards.zip → boards-top.stl), so that neither two boards' archives nor
// the two sides of one board share a model. Entry names are never used.
std::string zipModelPath(const std::string& archive, sets::BoardSide side) {
  const size_t slash = archive.rfind('/');
  const std::string base = archive.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string stem = ReplaceExtension(archive, "");
  if (stem.size() == archive.size() - base.size()) {
    stem = archive;  // nothing before the extension (".zip")
  }
  return stem + "-" + std::string(sets::SideName(side)) + ".stl";
}

// Reads the set named by the first path and picks its layers. The error is
// the fatal line.
gerber::Expected<RunInputs> resolveSet(const RunConfig& config, sets::SetKind kind) {
  gerber::Expected<sets::LayerSet> opened = sets::OpenLayerSet(config.GerberPath, kind);
  if (!opened) {
    return gerber::Error{"Error reading set: " + opened.error().Message};
  }
  const sets::LayerSet& set = opened.value();
  const sets::BoardSide side = config.Values.Side == stencil::StencilSide::Bottom
                                   ? sets::BoardSide::Bottom
                                   : sets::BoardSide::Top;
  gerber::Expected<sets::LayerChoice> chosen = sets::ChooseLayers(set, side);
  if (!chosen) {
    return chosen.error();
  }
  const sets::LayerChoice& choice = chosen.value();
  RunInputs inputs;
  inputs.JobThickness = set.BoardThickness;
  inputs.JobThicknessSource = set.BoardThicknessSource;
  const auto input = [&set](const sets::SetMember& m) -> gerber::Expected<LayerInput> {
    if (!m.DiskPath.empty()) {
      LayerInput in = diskInput(m.DiskPath);
      in.Display = m.Display;
      return in;
    }
    gerber::Expected<std::string> text = sets::ReadMember(set, m);
    if (!text) {
      return gerber::Error{"Error reading set: " + text.error().Message};
    }
    LayerInput in{m.Display, {}, std::move(text).value(), {}};
    in.Head = in.Text.substr(0, sets::kHeadBytes);
    return in;
  };
  const sets::SetMember& paste = set.Members[choice.Paste];
  gerber::Expected<LayerInput> pasteInput = input(paste);
  if (!pasteInput) {
    return pasteInput.error();
  }
  inputs.Paste = std::move(pasteInput).value();
  std::string using_ = "Using paste layer " + paste.Display + " (" +
                       std::string(sets::EvidenceName(paste.Class.Source)) + ")";
  if (choice.Outline) {
    const sets::SetMember& outline = set.Members[*choice.Outline];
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
  } else if (set.Kind == sets::SetKind::Zip) {
    inputs.ModelPath = gerber::PathWithoutControlBytes(zipModelPath(set.Path, side));
  } else {
    inputs.ModelPath = gerber::PathWithoutControlBytes(ReplaceExtension(paste.DiskPath, ".stl"));
  }
  inputs.OutputsInSet = !config.OutputNamed;
  // The set itself and every file in it, whatever it holds.
  inputs.Protected.push_back({set.Path, std::nullopt});
  for (const sets::SetMember& m : set.Members) {
    if (!m.DiskPath.empty()) {
      inputs.Protected.push_back(
          {m.DiskPath, std::make_pair(static_cast<dev_t>(m.Device), static_cast<ino_t>(m.Inode))});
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
  gerber::Expected<output::OutputFile> File;
  std::optional<gerber::Error> Failed;  // encoding or flushing

  SavingPNG(const std::string& path, std::string what)
      : What(std::move(what)), File(output::OutputFile::Create(path)) {}

  void Encode(const raster::Raster& img) {
    if (File) {
      Failed = output::EncodePNG(File.value(), img);
      if (!Failed) {
        Failed = File.value().Finish();
      }
    }
  }

  // The file to publish, or nothing after telling why.
  std::optional<output::OutputFile> Result() {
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
std::string failurePrefix(pipeline::BuildStep step) {
  switch (step) {
    case pipeline::BuildStep::RenderPaste:
      return "Error rendering gerber: ";
    case pipeline::BuildStep::RenderOutline:
      return "Error rendering outline gerber: ";
    case pipeline::BuildStep::Mesh:
    case pipeline::BuildStep::Masks:
      break;
    case pipeline::BuildStep::Resolution:
      return "Error: ";
  }
  return "Error generating mesh: ";
}

// The side the model is built for: -side as given, or for auto the side a
// paste layer declares (its file function, else its name); a set's paste
// layer is the side -side asked for.
stencil::StencilSide resolveSide(stencil::StencilSide asked, const LayerInput& paste,
                                 bool fromSet) {
  if (asked != stencil::StencilSide::Auto) {
    return asked;
  }
  if (fromSet) {
    return stencil::StencilSide::Top;
  }
  const sets::LayerClass layer = sets::ClassifyLayer(paste.Display, paste.Head);
  return layer.Role == sets::LayerRole::Paste && layer.Side == sets::BoardSide::Bottom
             ? stencil::StencilSide::Bottom
             : stencil::StencilSide::Top;
}

void logLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    LogLine(line);
  }
}

// Why a layer on disk cannot be read (OpenRegularFile's errors), or nothing.
// Asked before the outputs are checked, so that a mistyped input is named
// as the input it is rather than through the model path made from it.
std::optional<gerber::Error> unreadable(const LayerInput& input) {
  if (input.DiskPath.empty()) {
    return std::nullopt;
  }
  gerber::Expected<gerber::OpenedFile> opened = gerber::OpenRegularFile(input.DiskPath);
  if (!opened) {
    return opened.error();
  }
  ::close(opened.value().Fd);
  return std::nullopt;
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
  stencil::Settings settings = config.Values;

  RunInputs inputs;
  const std::optional<sets::SetKind> kind = sets::SetKindOf(config.GerberPath);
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
    inputs.Protected.push_back({config.GerberPath, std::nullopt});
    if (!config.OutlinePath.empty()) {
      inputs.Protected.push_back({config.OutlinePath, std::nullopt});
    }
  }
  const bool hasOutline = inputs.Outline.has_value();
  settings.Side = resolveSide(settings.Side, inputs.Paste, kind.has_value());
  const bool mirrored = settings.Side == stencil::StencilSide::Bottom;

  const bool oneFile = hasOutline && !inputs.Paste.DiskPath.empty() &&
                       sameFile(inputs.Paste.DiskPath, inputs.Outline->DiskPath);
  if (const std::optional<std::string> problem = sets::WrongLayerProblem(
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
  if (!config.PreviewPath.empty()) {
    for (const std::string& out : outputs) {
      if (sameFile(out, config.PreviewPath)) {
        LogLine("Error: the preview " + gerber::ShownName(config.PreviewPath) +
                " would overwrite the output " + gerber::ShownName(out));
        return 1;
      }
    }
    outputs.push_back(config.PreviewPath);
  }
  std::erase_if(inputs.Protected, [](const ProtectedFile& f) { return f.Path.empty(); });
  if (const std::optional<std::string> refusal = findOverwrittenInput(inputs.Protected, outputs)) {
    LogLine(*refusal);
    return 1;
  }
  // Inputs that cannot be read are told first, with the progress lines a
  // failed parse would have shown.
  if (const std::optional<gerber::Error> err = unreadable(inputs.Paste)) {
    WriteStdout("Parsing " + inputs.Paste.Display + "...\n");
    LogLine("Error parsing gerber: " + err->Message);
    return 1;
  }
  if (hasOutline) {
    if (const std::optional<gerber::Error> err = unreadable(*inputs.Outline)) {
      WriteStdout("Parsing " + inputs.Paste.Display + "...\n");
      WriteStdout("Parsing outline " + inputs.Outline->Display + "...\n");
      LogLine("Error parsing outline gerber: " + err->Message);
      return 1;
    }
  }
  if (inputs.OutputsInSet) {
    // The outputs the tool names; the preview's path is the user's own.
    std::vector<std::string> named = outputs;
    std::erase(named, config.PreviewPath);
    if (const std::optional<std::string> refusal = findUnsafeOutput(named, inputs.ModelPath)) {
      LogLine(*refusal);
      return 1;
    }
  }
  // A model that cannot be written is refused before the work, not after it.
  if (const std::optional<gerber::Error> err = output::CheckOutputPath(inputs.ModelPath)) {
    LogLine("Error writing STL: " + err->Message);
    return 1;
  }
  // The files this run replaces leave memory beside the work (see
  // ReleaseCachedPages), before they are replaced.
  std::jthread released = output::ReleaseReplacedFiles(outputs, raster::ThreadCount() > 1);

  WriteStdout("Parsing " + inputs.Paste.Display + "...\n");
  gerber::Expected<gerber::GerberFile> gf = parseLayer(inputs.Paste);
  if (!gf) {
    LogLine("Error parsing gerber: " + gf.error().Message);
    return 1;
  }
  if (const std::optional<std::string> big =
          pipeline::DrawingSizeProblem(gf.value(), settings.MaxDrawingMM)) {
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
            pipeline::DrawingSizeProblem(parsed.value(), settings.MaxDrawingMM)) {
      LogLine("Error parsing outline gerber: " + inputs.Outline->Display + ": " + *big);
      return 1;
    }
    outlineGf = std::move(parsed).value();
    logLines(ReaderWarnings(inputs.Outline->Display, outlineGf->State));
  }

  // What the printer makes of the sheet's layers and of the wall on the board.
  if (const std::optional<std::string> layers =
          LayerWarning(settings.StencilHeight, settings.LayerHeight)) {
    LogLine(*layers);
  }
  if (hasOutline && settings.WallThickness > 0) {
    const bool given = settings.BoardThickness > 0;
    const double thickness = given ? settings.BoardThickness : inputs.JobThickness.value_or(0);
    const std::string source =
        given ? "-board-thickness" : "BoardThickness of " + inputs.JobThicknessSource;
    if (const std::optional<std::string> wall =
            WallDepthWarning(settings.WallHeight, settings.StencilHeight, thickness, source)) {
      LogLine(*wall);
    }
  }

  // Published after the model, so that a failed run leaves the old PNGs too.
  struct StagedPNG {
    output::OutputFile File;
    std::string What;
  };
  std::vector<StagedPNG> pngs;
  pipeline::BuildStep current = pipeline::BuildStep::RenderPaste;
  pipeline::BuildProgress progress;
  progress.Step = [&](pipeline::BuildStep step) {
    current = step;
    switch (step) {
      case pipeline::BuildStep::RenderPaste:
        WriteStdout("Rendering to internal image...\n");
        break;
      case pipeline::BuildStep::RenderOutline:
        WriteStdout("Rendering outline to internal image...\n");
        break;
      case pipeline::BuildStep::Mesh:
        if (mirrored) {
          WriteStdout("Bottom side: mirroring the model left to right...\n");
        }
        WriteStdout("Generating mesh (this may take 10-20 seconds for large boards)...\n");
        break;
      case pipeline::BuildStep::Masks:
        WriteStdout("Computing wall mask...\n");
        break;
      case pipeline::BuildStep::Resolution:
        break;
    }
  };
  progress.PasteRendered = [&](const raster::Raster& img) {
    if (const std::optional<std::string> empty = EmptyPasteWarning(inputs.Paste.Display, img)) {
      LogLine(*empty);
    }
  };
  // Only a run that keeps the PNGs asks for the rasters: the builder may then
  // compute the masks while the paste layer is painted.
  if (settings.KeepPNG) {
    progress.Rendered = [&](const raster::Raster& img, const raster::Raster* outlineImg) {
      auto keep = [&](SavingPNG& png) {
        if (std::optional<output::OutputFile> file = png.Result()) {
          pngs.push_back({std::move(*file), png.What});
        }
      };
      WriteStdout("Saving intermediate PNG to " + gerber::ShownName(pngPath) + "...\n");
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
      raster::RunBeside([&] { paste.Encode(img); }, [&] { outlinePNG.Encode(*outlineImg); });
      keep(paste);
      WriteStdout("Saving intermediate Outline PNG to " + gerber::ShownName(outlinePngPath) +
                  "...\n");
      keep(outlinePNG);
    };
  }
  progress.BoardMeasured = [&](const stencil::BoardMeasure& board) {
    if (const std::optional<std::string> open = OutlineWarning(inputs.Outline->Display, board)) {
      LogLine(*open);
    }
  };

  progress.OpeningsMeasured = [&](const gerber::Expected<stencil::OpeningsReport>& report,
                                  int64_t removed) {
    if (!report) {
      LogLine("Warning: Could not measure the openings: " + report.error().Message);
      return;
    }
    logLines(stencil::PrintabilityWarnings(report.value(), settings.StencilHeight, settings.DPI,
                                           removed, settings.OpeningOffset));
  };

  // The preview is drawn from the prediction and staged like the PNGs.
  const bool previewed = !config.PreviewPath.empty();
  if (settings.Nozzle > 0 || previewed) {
    if (settings.Nozzle > 0) {
      progress.PrintNozzles = stencil::NozzlesToPredict(settings.Nozzle);
    }
    progress.KeepPrintRuns = previewed;
    progress.PrintPredicted = [&](const stencil::PrintPrediction& prediction,
                                  const raster::Raster& img, const stencil::BoardMasks* masks) {
      if (prediction.TooMany) {
        LogLine("Warning: Could not predict the print: the openings take too much memory");
        return;
      }
      if (const std::optional<std::string> warning =
              stencil::PrintWarning(prediction, img.Width(), mirrored)) {
        LogLine(*warning);
      }
      if (!previewed) {
        return;
      }
      output::PreviewFacts facts;
      facts.SheetMM = settings.StencilHeight;
      facts.WallHeightMM = masks != nullptr && settings.WallThickness > 0 ? settings.WallHeight : 0;
      facts.Bottom = mirrored;
      const output::RgbImage picture = output::DrawPreview(img, masks, prediction, facts);
      gerber::Expected<output::OutputFile> file = output::OutputFile::Create(config.PreviewPath);
      if (!file) {
        LogLine("Warning: Could not create Preview file: " + file.error().Message);
        return;
      }
      std::optional<gerber::Error> failed = output::EncodePNG(file.value(), picture);
      if (!failed) {
        failed = file.value().Finish();
      }
      if (failed) {
        LogLine("Warning: Could not encode Preview: " + failed->Message);
        return;
      }
      pngs.push_back({std::move(file).value(), "Preview"});
    };
  }

  // The model file is written (under its temporary name) as soon as the
  // model is made, while the openings may still be measured; it is put in
  // place, and its errors told, where the run reaches it.
  std::optional<gerber::Expected<output::OutputFile>> staged;
  progress.Meshed = [&](const pipeline::StencilModel& m) {
    staged.emplace(
        std::visit([&](const auto& x) { return output::StageSTL(inputs.ModelPath, x); }, m));
  };

  gerber::Expected<pipeline::StencilModel> meshed =
      pipeline::BuildStencil(gf.value(), outlineGf ? &*outlineGf : nullptr, settings, progress);
  if (!meshed) {
    LogLine(failurePrefix(current) + meshed.error().Message);
    return 1;
  }
  const pipeline::StencilModel& model = meshed.value();

  WriteStdout("Saving to " + gerber::ShownName(inputs.ModelPath) + " (" +
              std::to_string(pipeline::TriangleCount(model)) + " triangles)...\n");
  if (!staged) {
    staged.emplace(
        std::visit([&](const auto& m) { return output::StageSTL(inputs.ModelPath, m); }, model));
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

}  // namespace cli
