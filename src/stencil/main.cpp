#include <csignal>
#include <string>
#include <vector>

#include "stencil/console.h"
#include "stencil/flags.h"
#include "stencil/run.h"

int main(int argc, char** argv) {
  // A closed standard output must not stop the model from being written, and
  // a file size limit must read as a failed write (EFBIG), not end the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  const stencil::StartUp startUp = stencil::ParseCommandLine(args);
  for (const stencil::ConsoleLine& line : startUp.Output) {
    if (line.Target == stencil::Stream::Stdout) {
      stencil::WriteStdout(line.Text);
    } else {
      stencil::WriteStderr(line.Text);
    }
  }
  if (!startUp.Config) {
    return startUp.ExitStatus;
  }
  return stencil::Run(*startUp.Config);
}
