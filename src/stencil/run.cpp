#include "stencil/run.h"

#include "stencil/console.h"

namespace stencil {

// Placeholder until the run sequence lands.
int Run(const RunConfig& config) {
  WriteStdout("Parsing " + config.GerberPath + "...\n");
  return 1;
}

}  // namespace stencil
