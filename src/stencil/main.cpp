#include <string>
#include <vector>

#include "stencil/console.h"
#include "stencil/flags.h"
#include "stencil/run.h"

int main(int argc, char** argv) {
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
