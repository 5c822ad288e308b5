// Reader, renderer, masks and mesh on arbitrary bytes, with the frame capped to
// a small pixel count so that every input runs quickly. Inputs of odd length
// are meshed as one solid, the others as boxes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capped_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const stencil::MeshLayout layout =
      size % 2 == 1 ? stencil::MeshLayout::Solid : stencil::MeshLayout::Boxes;
  (void)fuzzing::RunCappedPipeline(std::string_view(reinterpret_cast<const char*>(data), size),
                                   layout);
  return 0;
}
