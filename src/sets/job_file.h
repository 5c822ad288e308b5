// The Gerber job file (JSON, "*.gbrjob"): the file function of each layer of
// the set, as its "FilesAttributes" list names them, and the board thickness
// its "GeneralSpecs" state. Pure: text in, entries out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gerber/error.h"

namespace sets {

struct JobEntry {
  std::string Path;          // as written, relative to the job file
  std::string FileFunction;  // "SolderPaste,Top", "Profile", ...
};

// The entries of "FilesAttributes" that carry a string "Path" and a string
// "FileFunction"; other entries and other keys are passed over. Errors: text
// that is not one JSON object ("job file: <reason> at byte <n>").
gerber::Expected<std::vector<JobEntry>> ReadJobFile(std::string_view json);

// The number "GeneralSpecs" gives as "BoardThickness" (mm); nothing when the
// text is not a job file, states none, or states no positive finite number.
std::optional<double> ReadJobBoardThickness(std::string_view json);

}  // namespace sets
