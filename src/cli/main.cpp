#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/flags.h"
#include "cli/log.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  // A closed standard output must not stop the model from being written, and
  // a file size limit must read as a failed write (EFBIG), not end the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  const cli::StartUp startUp = cli::ParseCommandLine(args);
  for (const cli::ConsoleLine& line : startUp.Output) {
    if (line.Target == cli::Stream::Stdout) {
      cli::WriteStdout(line.Text);
    } else {
      cli::WriteStderr(line.Text);
    }
  }
  if (!startUp.Config) {
    return startUp.ExitStatus;
  }
  try {
    return cli::Run(*startUp.Config);
  } catch (const std::bad_alloc&) {
    // The stages turn their own allocation failures into errors; this
    // catches what falls between them, so that no run ends in an abort.
    cli::LogLine("Error: not enough memory");
    return 1;
  } catch (const std::length_error&) {
    cli::LogLine("Error: not enough memory");  // a container asked for more than it can hold
    return 1;
  }
}
