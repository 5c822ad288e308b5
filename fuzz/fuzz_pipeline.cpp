// Reader, renderer, masks and mesh on arbitrary bytes, with the frame capped to
// a small pixel count so that every input runs quickly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capped_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fuzzing::RunCappedPipeline(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
