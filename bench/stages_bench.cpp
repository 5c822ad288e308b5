// Stage timings on one synthetic board: read, render, masks, mesh, write and
// the intermediate PNG, each timed on the outputs of the stages before it,
// in the frame and with the settings the tool uses by default.
//
// Flags besides Google Benchmark's own:
//   --board=NAME       small, medium (default), large or panel
//   --dpi=N            resolution (default 1000)
//   --boards_dir=DIR   where <NAME>-paste.gtp and <NAME>-outline.gko are
//                      (default: bench/boards, where generate_boards.py
//                      writes them when they are missing)
// Cases whose inputs a stage could not produce are reported as skipped.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gerber/model.h"
#include "gerber/raster.h"
#include "gerber/reader.h"
#include "stencil/masks.h"
#include "stencil/mesh.h"
#include "stencil/output_file.h"
#include "stencil/png.h"
#include "stencil/settings.h"
#include "stencil/stl.h"

#ifndef FERRO_BENCH_DIR
#define FERRO_BENCH_DIR "bench"
#endif

namespace {

namespace fs = std::filesystem;

struct Options {
  std::string Board = "medium";
  double DPI = 1000;
  std::string BoardsDir = FERRO_BENCH_DIR "/boards";
};

// Everything the stages produce, computed once before timing. `Failure` names
// the first stage that could not produce its output; later cases skip.
struct Board {
  std::string PastePath;
  std::string OutlinePath;
  stencil::Settings Settings;
  gerber::GerberFile Paste;
  gerber::GerberFile Outline;
  gerber::Bounds Frame;
  gerber::Raster PasteImg;
  gerber::Raster OutlineImg;
  stencil::WallMasks Masks;
  stencil::Mesh Mesh;
  std::string Failure;
  std::string FailedStage;
};

// The drawing area of the run sequence: both extents united, widened by the
// margin of 5 mm plus the wall thickness.
gerber::Bounds sharedFrame(const Board& b) {
  gerber::Bounds f = b.Paste.CalculateBounds();
  const gerber::Bounds o = b.Outline.CalculateBounds();
  if (o.MinX < f.MinX) {
    f.MinX = o.MinX;
  }
  if (o.MinY < f.MinY) {
    f.MinY = o.MinY;
  }
  if (o.MaxX > f.MaxX) {
    f.MaxX = o.MaxX;
  }
  if (o.MaxY > f.MaxY) {
    f.MaxY = o.MaxY;
  }
  const double margin = 5 + b.Settings.WallThickness;
  f.MinX -= margin;
  f.MinY -= margin;
  f.MaxX += margin;
  f.MaxY += margin;
  return f;
}

void fail(Board& b, std::string_view stage, std::string message) {
  if (b.Failure.empty()) {
    b.FailedStage = stage;
    b.Failure = std::move(message);
  }
}

void prepare(Board& b, const Options& opt) {
  b.Settings.DPI = opt.DPI;
  b.Settings.PixelToMM = 25.4 / opt.DPI;
  auto paste = gerber::ParseGerber(b.PastePath);
  auto outline = gerber::ParseGerber(b.OutlinePath);
  if (!paste || !outline) {
    fail(b, "read", !paste ? paste.error().Message : outline.error().Message);
    return;
  }
  b.Paste = std::move(paste).value();
  b.Outline = std::move(outline).value();
  if (b.Paste.Commands.empty()) {
    fail(b, "read", "the reader produced no commands");
  }
  b.Frame = sharedFrame(b);
  auto img = b.Paste.Render(opt.DPI, b.Frame);
  auto outlineImg = b.Outline.Render(opt.DPI, b.Frame);
  if (!img || !outlineImg) {
    fail(b, "render", !img ? img.error().Message : outlineImg.error().Message);
    return;
  }
  b.PasteImg = std::move(img).value();
  b.OutlineImg = std::move(outlineImg).value();
  if (b.PasteImg.Empty()) {
    fail(b, "render", "the renderer produced an empty raster");
  }
  b.Masks = stencil::ComputeWallMask(b.OutlineImg, b.Settings.WallThickness, b.Settings.PixelToMM);
  b.Mesh = stencil::GenerateMeshFromImages(b.PasteImg, &b.Masks, b.Settings);
  if (b.Mesh.Runs.empty()) {
    fail(b, "mesh", "the mesher produced no runs");
  }
}

// False, with the case marked skipped, when a stage it depends on failed.
bool ready(benchmark::State& state, const Board& b, std::initializer_list<std::string_view> needs) {
  for (std::string_view stage : needs) {
    if (b.FailedStage == stage) {
      state.SkipWithError((std::string(stage) + " stage not ready: " + b.Failure).c_str());
      return false;
    }
  }
  return true;
}

double pixels(const gerber::Raster& img) {
  return static_cast<double>(img.Width()) * static_cast<double>(img.Height());
}

void setPixelRate(benchmark::State& state, const gerber::Raster& img) {
  state.counters["frame_px"] = pixels(img);
  state.counters["px/s"] =
      benchmark::Counter(pixels(img), benchmark::Counter::kIsIterationInvariantRate);
}

std::string tempPath(std::string_view suffix) {
  return (fs::temp_directory_path() /
          ("stage_bench-" + std::to_string(getpid()) + std::string(suffix)))
      .string();
}

// The board under test, set up in main before the cases run.
const Board* gBoard = nullptr;

enum class Layer { Paste, Outline };

void stageRead(benchmark::State& state, Layer layer) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read"})) {
    return;
  }
  const std::string& path = layer == Layer::Paste ? b.PastePath : b.OutlinePath;
  for ([[maybe_unused]] auto _ : state) {
    auto file = gerber::ParseGerber(path);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(path)));
}

void stageRender(benchmark::State& state, Layer layer) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  const gerber::GerberFile& file = layer == Layer::Paste ? b.Paste : b.Outline;
  for ([[maybe_unused]] auto _ : state) {
    auto img = file.Render(b.Settings.DPI, b.Frame);
    benchmark::DoNotOptimize(img);
  }
  setPixelRate(state, b.PasteImg);
}

void stageMasks(benchmark::State& state) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    auto masks =
        stencil::ComputeWallMask(b.OutlineImg, b.Settings.WallThickness, b.Settings.PixelToMM);
    benchmark::DoNotOptimize(masks);
  }
  setPixelRate(state, b.OutlineImg);
}

void stageMesh(benchmark::State& state) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    auto mesh = stencil::GenerateMeshFromImages(b.PasteImg, &b.Masks, b.Settings);
    benchmark::DoNotOptimize(mesh);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["triangles"] = static_cast<double>(b.Mesh.TriangleCount());
}

void stageWrite(benchmark::State& state) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read", "render", "mesh"})) {
    return;
  }
  const std::string path = tempPath(".stl");
  for ([[maybe_unused]] auto _ : state) {
    if (auto err = stencil::WriteSTL(path, b.Mesh)) {
      state.SkipWithError(("write stage not ready: " + err->Message).c_str());
      break;
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(84 + 50 * b.Mesh.TriangleCount()));
  state.counters["triangles"] = static_cast<double>(b.Mesh.TriangleCount());
}

void stagePNG(benchmark::State& state, Layer layer) {
  const Board& b = *gBoard;
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  const gerber::Raster& img = layer == Layer::Paste ? b.PasteImg : b.OutlineImg;
  const std::string path = tempPath(".png");
  for ([[maybe_unused]] auto _ : state) {
    auto file = stencil::OutputFile::Create(path);
    if (!file) {
      state.SkipWithError(file.error().Message.c_str());
      break;
    }
    if (auto err = stencil::EncodePNG(file.value(), img)) {
      state.SkipWithError(("png stage not ready: " + err->Message).c_str());
      break;
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  setPixelRate(state, img);
}

BENCHMARK_CAPTURE(stageRead, paste, Layer::Paste)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageRead, outline, Layer::Outline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageRender, paste, Layer::Paste)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageRender, outline, Layer::Outline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(stageMasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stageMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stageWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePNG, paste, Layer::Paste)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePNG, outline, Layer::Outline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes this program's own flags out of argv, leaving Google Benchmark's.
Options parseOptions(int& argc, char** argv) {
  Options opt;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.substr(0, name.size()) == name) {
        return std::string(arg.substr(name.size()));
      }
      return std::nullopt;
    };
    if (auto v = value("--board=")) {
      opt.Board = *v;
    } else if (auto d = value("--dpi=")) {
      opt.DPI = std::strtod(d->c_str(), nullptr);
    } else if (auto dir = value("--boards_dir=")) {
      opt.BoardsDir = *dir;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return opt;
}

bool boardFilesExist(const Board& b) {
  return fs::exists(b.PastePath) && fs::exists(b.OutlinePath);
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!(opt.DPI > 0)) {
    std::cerr << "stage_bench: --dpi needs a positive number\n";
    return 1;
  }

  Board board;
  board.PastePath = opt.BoardsDir + "/" + opt.Board + "-paste.gtp";
  board.OutlinePath = opt.BoardsDir + "/" + opt.Board + "-outline.gko";
  if (!boardFilesExist(board) && opt.BoardsDir == Options{}.BoardsDir) {
    const std::string generator = FERRO_BENCH_DIR "/generate_boards.py";
    if (fs::exists(generator)) {
      const std::string cmd =
          "python3 '" + generator + "' -q -o '" + opt.BoardsDir + "' '" + opt.Board + "'";
      std::cerr << "stage_bench: generating the " << opt.Board << " board: " << cmd << "\n";
      if (std::system(cmd.c_str()) != 0) {
        std::cerr << "stage_bench: the generator failed\n";
      }
    }
  }
  if (!boardFilesExist(board)) {
    std::cerr << "stage_bench: skipped: " << board.PastePath << " or " << board.OutlinePath
              << " is missing; write them with bench/generate_boards.py\n";
    return 0;
  }
  prepare(board, opt);
  if (!board.Failure.empty()) {
    std::cerr << "stage_bench: " << board.FailedStage << " stage not ready: " << board.Failure
              << "\n";
  }

  gBoard = &board;
  benchmark::AddCustomContext("board", opt.Board);
  benchmark::AddCustomContext("dpi", std::to_string(opt.DPI));
  benchmark::AddCustomContext("frame", std::to_string(board.PasteImg.Width()) + " x " +
                                           std::to_string(board.PasteImg.Height()) + " px");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
