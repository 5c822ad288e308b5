/*
 * Passes messages to WriteStderr, each ending in a newline.
 */
#include "stencil/log.h"

#include "stencil/console.h"

namespace stencil {

// Placeholder until the logger lands.
std::string FormatLogLine(std::string_view message, std::time_t) {
  std::string line(message);
  // Tests for empty first, since back() on an empty string is undefined.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void LogLine(std::string_view message) { WriteStderr(FormatLogLine(message, std::time(nullptr))); }

}  // namespace stencil
