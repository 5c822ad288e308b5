// Every input in tests/fixtures/fuzz-regressions through the reader, the
// renderer on a frame capped to a small pixel count, the masks and both
// meshers, as the pipeline fuzz target runs them. Each runs in a child process with a
// time limit, so that a crash, a sanitizer report or a hang fails the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "fuzz/capped_pipeline.h"
#include "support/process.h"

namespace {

using testing_support::DirectoryEntries;
using testing_support::ReadFile;
using testing_support::SourcePath;

#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kTimeLimitSeconds = 120;
#else
constexpr unsigned kTimeLimitSeconds = 20;  // the fuzz targets' timeout
#endif

// Runs the pipeline on `text` in a child process under the time limit: its
// exit status, or -signal when a signal ended it (SIGALRM for the limit).
int runLimited(const std::string& text) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kTimeLimitSeconds);
    const bool ok = fuzzing::RunCappedPipeline(text, stencil::MeshLayout::Boxes) &&
                    fuzzing::RunCappedPipeline(text, stencil::MeshLayout::Solid) &&
                    fuzzing::RunCappedPipeline(text, stencil::MeshLayout::Smooth);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(FuzzRegressions, EveryFixtureRunsThroughThePipeline) {
  const std::string dir = SourcePath("tests/fixtures/fuzz-regressions");
  std::set<std::string> names = DirectoryEntries(dir);
  names.erase("README.md");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string path = dir;
    path.append("/").append(name);
    EXPECT_EQ(runLimited(ReadFile(path)), 0)
        << "-" << SIGALRM << " is the time limit of " << kTimeLimitSeconds << " s";
  }
}

}  // namespace
