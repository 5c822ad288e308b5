// Runs the built tool (or any program) and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  std::string Stdout;
  std::string Stderr;
  std::string Combined;  // both streams in the order their writes arrived
  int ExitStatus = -1;   // -1 when the process was killed by a signal
  int Signal = 0;
};

struct RunLimits {
  unsigned TimeoutSeconds = 0;               // 0: none; a process past it is killed by SIGALRM
  unsigned long long AddressSpaceBytes = 0;  // 0: none (ignored under AddressSanitizer)
};

// Runs `argv` (argv[0] is the program path) in `workDir` (empty: the current one).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "",
                         const RunLimits& limits = {});

// The path of the built tool.
std::string ToolPath();
// A path inside the source tree.
std::string SourcePath(const std::string& relative);
// A fresh empty directory for one test, removed by nothing (it lives under the build tree's tmp).
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testing_support
