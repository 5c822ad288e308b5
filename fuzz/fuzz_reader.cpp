// The Gerber reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gerber/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const gerber::GerberFile file = gerber::ParseGerberText(text);
  (void)file.CalculateBounds();
  return 0;
}
