// The run sequence: parse, frame, render, (PNG), masks, mesh, write; progress
// on standard output, warnings and fatal errors through the log.
#pragma once

#include "cli/flags.h"

namespace cli {

// Returns the exit status: 0 after the success line, 1 after a fatal log line.
int Run(const RunConfig& config);

}  // namespace cli
