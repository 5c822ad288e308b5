// Compile and instantiate times of aperture macros against their size: both
// must grow linearly with the number of primitives and with nesting depth.
// The main function comes from benchmark_main.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gerber/macro_expr.h"

namespace {

// One assignment, then count circles whose diameters differ by their index, so no two words are
// equal: with $1=0.5, $4 is 0.25 and circle 3 gets the diameter 0.25+0.5+3=3.75.
std::vector<std::string> CircleWords(int64_t count) {
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(count) + 1);
  words.emplace_back("$4=$1x0.5");
  for (int64_t i = 0; i < count; ++i) {
    words.push_back("1,1,$4+$1+" + std::to_string(i) + ",$2,$3x-1");
  }
  return words;
}

void BM_CompileMacro(benchmark::State& state) {
  const auto words = CircleWords(state.range(0));
  for ([[maybe_unused]] auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(gerber::CompileMacro(words));
  }
  state.SetComplexityN(state.range(0));
}
// Runs at 1000, 10000 and 100000 primitives; Complexity() fits the times against the N that each
// run sets.
BENCHMARK(BM_CompileMacro)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_InstantiateMacro(benchmark::State& state) {
  // Compiled once, outside the loop, so that instantiation alone is timed; params fills $1 to $3,
  // and $4 comes from the macro's own first word.
  const auto macro = gerber::CompileMacro(CircleWords(state.range(0)));
  const std::vector<double> params{0.5, 1, 2};
  for ([[maybe_unused]] auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(gerber::InstantiateMacro(macro, params));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InstantiateMacro)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_DeepNesting(benchmark::State& state) {
  const auto depth = static_cast<size_t>(state.range(0));
  // A single circle with its diameter inside depth pairs of parentheses: depth 3 gives
  // "1,1,(((2))),0,0".
  const std::vector<std::string> words{"1,1," + std::string(depth, '(') + "2" +
                                       std::string(depth, ')') + ",0,0"};
  for ([[maybe_unused]] auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    // Compiling stays inside the loop here, so its time and the instantiation's are measured
    // together.
    benchmark::DoNotOptimize(gerber::InstantiateMacro(gerber::CompileMacro(words), {}));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeepNesting)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace
