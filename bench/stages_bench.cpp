// Stage timings on one synthetic board: read, render, masks, mesh (boxes and
// solid), the openings' analysis, write and the intermediate PNG, each timed on the outputs of the
// stages before it, in the frame and with the settings the tool uses by
// default; and the whole stencil builder, parsed files to model. The write is
// timed twice: into a file, and into /dev/null (the records' generation alone).
//
// The cases share stage_bench with the other bench/*.cpp files, so the board
// is chosen by environment variables rather than flags:
//   FERRO_BENCH_BOARD       small, medium (default), large or panel
//   FERRO_BENCH_DPI         resolution (default 1000)
//   FERRO_BENCH_BOARDS_DIR  where <board>-paste.gtp and <board>-outline.gko
//                           are (default: bench/boards, where
//                           generate_boards.py writes them when missing)
// The board is read and carried through every stage once, on the first case
// that runs; cases whose inputs a stage could not produce are skipped.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gerber/model.h"
#include "gerber/reader.h"
#include "mesh/boxes.h"
#include "mesh/smooth.h"
#include "mesh/solid.h"
#include "output/output_file.h"
#include "output/png.h"
#include "output/stl.h"
#include "pipeline/build.h"
#include "raster/raster.h"
#include "raster/render.h"
#include "stencil/masks.h"
#include "stencil/openings.h"
#include "stencil/printer.h"
#include "stencil/settings.h"

#ifndef FERRO_BENCH_DIR
#define FERRO_BENCH_DIR "bench"
#endif

namespace {

namespace fs = std::filesystem;

const std::string kDefaultBoardsDir = FERRO_BENCH_DIR "/boards";

struct Options {
  std::string Board = "medium";
  double DPI = 1000;
  std::string BoardsDir = kDefaultBoardsDir;
};

Options readOptions() {
  Options opt;
  if (const char* v = std::getenv("FERRO_BENCH_BOARD"); v != nullptr && *v != '\0') {
    opt.Board = v;
  }
  if (const char* v = std::getenv("FERRO_BENCH_DPI"); v != nullptr && *v != '\0') {
    opt.DPI = std::strtod(v, nullptr);
  }
  if (const char* v = std::getenv("FERRO_BENCH_BOARDS_DIR"); v != nullptr && *v != '\0') {
    opt.BoardsDir = v;
  }
  return opt;
}

// Everything the stages produce, computed once before timing. `Failure` names
// the first stage that could not produce its output; later cases skip.
struct Board {
  std::string PastePath;
  std::string OutlinePath;
  stencil::Settings Settings;
  gerber::GerberFile Paste;
  gerber::GerberFile Outline;
  raster::Bounds Frame;
  raster::Raster PasteImg;
  raster::Raster OutlineImg;
  stencil::BoardMasks Masks;
  mesh::BoxModel Model;
  std::string Failure;
  std::string FailedStage;
};

void fail(Board& b, std::string_view stage, const std::string& message) {
  if (b.Failure.empty()) {
    b.FailedStage = stage;
    b.Failure = std::string(stage) + " stage not ready: " + message;
  }
}

void prepare(Board& b, const Options& opt) {
  b.Settings.DPI = opt.DPI;
  auto paste = gerber::ReadGerberFile(b.PastePath);
  auto outline = gerber::ReadGerberFile(b.OutlinePath);
  if (!paste || !outline) {
    fail(b, "read", !paste ? paste.error().Message : outline.error().Message);
    return;
  }
  b.Paste = std::move(paste).value();
  b.Outline = std::move(outline).value();
  if (b.Paste.Commands.empty()) {
    fail(b, "read", "the reader produced no commands");
  }
  b.Frame = pipeline::DrawingArea(b.Paste, &b.Outline, b.Settings);
  auto img = raster::Render(b.Paste, opt.DPI, b.Frame);
  // The outline as the builder paints it: with its centre lines.
  auto outlineImg = raster::Render(b.Outline, opt.DPI, b.Frame, raster::RenderOptions{true});
  if (!img || !outlineImg) {
    fail(b, "render", !img ? img.error().Message : outlineImg.error().Message);
    return;
  }
  b.PasteImg = std::move(img).value();
  b.OutlineImg = std::move(outlineImg).value();
  if (b.PasteImg.Empty()) {
    fail(b, "render", "the renderer produced an empty raster");
  }
  b.Masks = stencil::ComputeBoardMasks(b.OutlineImg, b.Settings.WallThickness);
  gerber::Expected<mesh::BoxModel> meshed = mesh::BuildBoxes(b.PasteImg, &b.Masks, b.Settings);
  if (!meshed) {
    fail(b, "mesh", meshed.error().Message);
    return;
  }
  b.Model = std::move(meshed).value();
  if (b.Model.Runs.empty()) {
    fail(b, "mesh", "the mesher produced no runs");
  }
}

// False, with the case marked skipped, when a stage it depends on failed.
bool ready(benchmark::State& state, const Board& b, std::initializer_list<std::string_view> needs) {
  for (std::string_view stage : needs) {
    if (b.FailedStage == stage) {
      state.SkipWithError(b.Failure.c_str());
      return false;
    }
  }
  return true;
}

double pixels(const raster::Raster& img) {
  return static_cast<double>(img.Width()) * static_cast<double>(img.Height());
}

void setPixelRate(benchmark::State& state, const raster::Raster& img) {
  state.counters["frame_px"] = pixels(img);
  state.counters["px/s"] =
      benchmark::Counter(pixels(img), benchmark::Counter::kIsIterationInvariantRate);
}

std::string tempPath(std::string_view suffix) {
  return (fs::temp_directory_path() /
          ("stage_bench-" + std::to_string(getpid()) + std::string(suffix)))
      .string();
}

bool boardFilesExist(const Board& b) {
  return fs::exists(b.PastePath) && fs::exists(b.OutlinePath);
}

Board loadBoard(const Options& opt) {
  Board b;
  b.PastePath = opt.BoardsDir + "/" + opt.Board + "-paste.gtp";
  b.OutlinePath = opt.BoardsDir + "/" + opt.Board + "-outline.gko";
  if (!(opt.DPI > 0)) {
    fail(b, "read", "FERRO_BENCH_DPI needs a positive number");
    return b;
  }
  if (!boardFilesExist(b) && opt.BoardsDir == kDefaultBoardsDir) {
    const std::string cmd = "python3 '" FERRO_BENCH_DIR "/generate_boards.py' -q -o '" +
                            opt.BoardsDir + "' '" + opt.Board + "'";
    std::cerr << "stage_bench: generating the " << opt.Board << " board: " << cmd << "\n";
    if (std::system(cmd.c_str()) != 0) {
      std::cerr << "stage_bench: the generator failed\n";
    }
  }
  if (!boardFilesExist(b)) {
    b.FailedStage = "read";
    b.Failure = "skipped: " + b.PastePath + " or " + b.OutlinePath +
                " is missing; write them with generate_boards.py";
    std::cerr << "stage_bench: " << b.Failure << "\n";
    return b;
  }
  prepare(b, opt);
  if (!b.Failure.empty()) {
    std::cerr << "stage_bench: " << b.Failure << "\n";
  }
  return b;
}

// The board under test, carried through the stages on first use.
const Board& theBoard() {
  static const Board board = loadBoard(readOptions());
  return board;
}

// The board and resolution in the run's context lines.
const bool kContextAdded = [] {
  const Options opt = readOptions();
  benchmark::AddCustomContext("ferro_board", opt.Board);
  benchmark::AddCustomContext("ferro_dpi", std::to_string(opt.DPI));
  return true;
}();

enum class Layer { Paste, Outline };

void stageRead(benchmark::State& state, Layer layer) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read"})) {
    return;
  }
  const std::string& path = layer == Layer::Paste ? b.PastePath : b.OutlinePath;
  for ([[maybe_unused]] auto _ : state) {
    auto file = gerber::ReadGerberFile(path);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(path)));
}

void stageRender(benchmark::State& state, Layer layer) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  const gerber::GerberFile& file = layer == Layer::Paste ? b.Paste : b.Outline;
  for ([[maybe_unused]] auto _ : state) {
    auto img = raster::Render(file, b.Settings.DPI, b.Frame,
                              raster::RenderOptions{layer == Layer::Outline});
    benchmark::DoNotOptimize(img);
  }
  setPixelRate(state, b.PasteImg);
}

void stageMasks(benchmark::State& state) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    auto masks = stencil::ComputeBoardMasks(b.OutlineImg, b.Settings.WallThickness);
    benchmark::DoNotOptimize(masks);
  }
  setPixelRate(state, b.OutlineImg);
}

void stageMesh(benchmark::State& state) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    auto mesh = mesh::BuildBoxes(b.PasteImg, &b.Masks, b.Settings);
    benchmark::DoNotOptimize(mesh);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["triangles"] = static_cast<double>(b.Model.TriangleCount());
}

// The same pixels and heights as one closed solid (-mesh solid), or with
// straight walls (-mesh smooth).
void stageMeshSolid(benchmark::State& state, bool smooth) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  uint64_t triangles = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto solid = smooth ? mesh::GenerateSmoothMesh(b.PasteImg, &b.Masks, b.Settings)
                        : mesh::GenerateSolidMesh(b.PasteImg, &b.Masks, b.Settings);
    if (!solid) {
      state.SkipWithError(("solid mesh stage not ready: " + solid.error().Message).c_str());
      break;
    }
    triangles = solid.value().TriangleCount();
    benchmark::DoNotOptimize(solid);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["triangles"] = static_cast<double>(triangles);
}

// The openings' analysis behind the printability warnings: the connected
// openings on the board measured and summed up, on the drawing painted again
// finer as the builder runs it (`drawn`), or on the model's pixels.
void stageOpenings(benchmark::State& state, bool drawn) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  int64_t openings = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto report =
        drawn ? stencil::MeasureDrawnOpenings(b.Paste, b.Frame, b.Settings.DPI, &b.Masks,
                                              b.PasteImg.Width(), b.PasteImg.Height(),
                                              b.Settings.StencilHeight, false)
              : stencil::MeasureOpenings(b.PasteImg, &b.Masks, b.PasteImg.Placement().PitchMM,
                                         b.Settings.StencilHeight, b.PasteImg.Width(), false);
    if (!report) {
      state.SkipWithError(("openings stage not ready: " + report.error().Message).c_str());
      break;
    }
    openings = report.value().Count;
    benchmark::DoNotOptimize(report);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["openings"] = static_cast<double>(openings);
}

// The print prediction for the default nozzle and the smaller ones, as the
// builder runs it beside the mesher; with the runs the preview paints kept
// (`preview`) or not.
void stagePrint(benchmark::State& state, bool preview) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  const std::vector<double> nozzles = stencil::NozzlesToPredict(0.4);
  size_t openings = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto p = stencil::PredictPrint(b.PasteImg, &b.Masks, b.PasteImg.Placement().PitchMM, nozzles,
                                   preview);
    openings = p.Openings.size();
    benchmark::DoNotOptimize(p);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["openings"] = static_cast<double>(openings);
}

// Render, masks and mesh together, as the run sequence calls them.
void stageBuild(benchmark::State& state) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render", "mesh"})) {
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    auto mesh = pipeline::BuildStencil(b.Paste, &b.Outline, b.Settings);
    benchmark::DoNotOptimize(mesh);
  }
  setPixelRate(state, b.PasteImg);
  state.counters["triangles"] = static_cast<double>(b.Model.TriangleCount());
}

enum class Sink { TempFile, DevNull };

// Into a temporary file, or into /dev/null: the records' generation alone,
// without the kernel's copy into the page cache.
void stageWrite(benchmark::State& state, Sink sink) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render", "mesh"})) {
    return;
  }
  const std::string path = sink == Sink::DevNull ? "/dev/null" : tempPath(".stl");
  for ([[maybe_unused]] auto _ : state) {
    if (auto err = output::WriteSTL(path, b.Model)) {
      state.SkipWithError(("write stage not ready: " + err->Message).c_str());
      break;
    }
  }
  if (sink == Sink::TempFile) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(84 + 50 * b.Model.TriangleCount()));
  state.counters["triangles"] = static_cast<double>(b.Model.TriangleCount());
}

void stagePNG(benchmark::State& state, Layer layer) {
  const Board& b = theBoard();
  if (!ready(state, b, {"read", "render"})) {
    return;
  }
  const raster::Raster& img = layer == Layer::Paste ? b.PasteImg : b.OutlineImg;
  const std::string path = tempPath(".png");
  for ([[maybe_unused]] auto _ : state) {
    auto file = output::OutputFile::Create(path);
    if (!file) {
      state.SkipWithError(file.error().Message.c_str());
      break;
    }
    if (auto err = output::EncodePNG(file.value(), img)) {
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
BENCHMARK_CAPTURE(stageMeshSolid, solid, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageMeshSolid, smooth, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageOpenings, drawn, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageOpenings, pixels, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePrint, predict, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePrint, preview, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stageBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageWrite, file, Sink::TempFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stageWrite, devnull, Sink::DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePNG, paste, Layer::Paste)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stagePNG, outline, Layer::Outline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
