// Unbuffered console output: each call is one write of the whole text, so the
// two streams interleave in the order of events.
#pragma once

#include <string_view>

namespace cli {

void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

}  // namespace cli
