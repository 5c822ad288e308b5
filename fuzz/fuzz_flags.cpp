// The option parser on argument vectors: the input is split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  argv.push_back(current);
  const cli::StartUp s = cli::ParseCommandLine(argv);
  if (s.Config && s.Config->GerberPath.empty() && argv.size() < 2) __builtin_trap();
  return 0;
}
