#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "stencil/console.h"
#include "stencil/flags.h"
#include "stencil/log.h"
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
  try {
    return stencil::Run(*startUp.Config);
  } catch (const std::bad_alloc&) {
    // The stages turn their own allocation failures into errors; this
    // catches what falls between them, so that no run ends in an abort.
    stencil::LogLine("Error: not enough memory");
    return 1;
  } catch (const std::length_error&) {
    stencil::LogLine("Error: not enough memory");  // a container asked for more than it can hold
    return 1;
  }
}
