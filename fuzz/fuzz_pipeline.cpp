// Reader, renderer, masks and mesh on arbitrary bytes, with the frame capped to
// a small pixel count so that every input runs quickly. Inputs of odd length
// are meshed as one solid, the others as boxes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capped_pipeline.h"
#include "raster/parallel.h"

// One thread: threads bumping the same coverage counters, and libFuzzer
// re-running every input whose mallocs and frees it sees unbalanced across
// threads, made a unit of 6,000 strokes take 25 s instead of 1.4 s. The
// output is the same bytes for any thread count.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  raster::SetThreadCount(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr stencil::MeshLayout kLayouts[] = {
      stencil::MeshLayout::Boxes, stencil::MeshLayout::Solid, stencil::MeshLayout::Smooth};
  const stencil::MeshLayout layout = kLayouts[size % 3];
  (void)fuzzing::RunCappedPipeline(std::string_view(reinterpret_cast<const char*>(data), size),
                                   layout);
  return 0;
}
