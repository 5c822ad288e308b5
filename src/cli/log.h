// The timestamped line logger on standard error: "YYYY/MM/DD HH:MM:SS message",
// local time, one write per line.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace cli {

// The line as written, with its line break (added unless the message ends with one).
std::string FormatLogLine(std::string_view message, std::time_t when);

void LogLine(std::string_view message);

}  // namespace cli
