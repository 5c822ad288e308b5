// Runs the built tool (or any program) and captures what it prints.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The timestamp that starts every log line on standard error, as a pattern.
inline const std::string kTimestamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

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
  unsigned long long FileSizeBytes = 0;      // 0: none; RLIMIT_FSIZE
  bool Unprivileged = false;                 // run as the user nobody when the test runs as root
  bool StdoutUnread = false;                 // standard output a pipe whose reading end is closed
};

// A process started with its output captured; Finish waits for it.
struct StartedProcess {
  pid_t Pid = -1;
  int StdoutFd = -1;
  int StderrFd = -1;
  ProcessResult Result;  // what it has printed so far
};

// Runs `argv` (argv[0] is the program path) in `workDir` (empty: the current one).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = "",
                         const RunLimits& limits = {});

StartedProcess StartProcess(const std::vector<std::string>& argv, const std::string& workDir = "",
                            const RunLimits& limits = {});
// Reads standard output until it holds `text` (true) or ends (false).
bool WaitForStdout(StartedProcess& process, const std::string& text);
// Reads both streams to their end and waits for the process.
ProcessResult FinishProcess(StartedProcess& process);

// The path of the built tool.
std::string ToolPath();
// Runs the built tool with `args` in `workDir`.
ProcessResult RunTool(const std::string& workDir, const std::vector<std::string>& args);
// A path inside the source tree.
std::string SourcePath(const std::string& relative);
// A fresh empty directory for one test, removed by nothing (it lives under the build tree's tmp).
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
// The names in `dir`, hidden ones included, without "." and ".."; none when it cannot be read.
std::set<std::string> DirectoryEntries(const std::string& dir);
void WriteFile(const std::string& path, const std::string& content);

// A small file system of its own, mounted over a fresh directory; unmounted
// when the object goes. Needs the right to mount (root outside a restricted
// container); Mounted() says whether it could be made.
class ScratchFileSystem {
 public:
  explicit ScratchFileSystem(const std::string& options);
  ~ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Dir() const { return dir_; }
  bool Remount(const std::string& options);

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace testing_support
