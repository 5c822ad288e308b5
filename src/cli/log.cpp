#include "cli/log.h"

#include <algorithm>
#include <cstdio>

#include "cli/console.h"
#include "gerber/quote.h"

namespace cli {

std::string FormatLogLine(std::string_view message, std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) {
    local = std::tm{};
  }
  // "YYYY/MM/DD HH:MM:SS " is 20 characters for four-digit years; the buffer
  // holds six fields of any int width.
  char prefix[96];
  const int n = std::snprintf(prefix, sizeof prefix, "%04lld/%02d/%02d %02d:%02d:%02d ",
                              static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line;
  const size_t prefixLen = n > 0 ? std::min(static_cast<size_t>(n), sizeof prefix - 1) : 0;
  line.reserve(prefixLen + message.size() + 1);
  line.append(prefix, prefixLen);
  // The message's own line break ends the line; any other control byte a
  // message took from a file is escaped.
  if (!message.empty() && message.back() == '\n') {
    message.remove_suffix(1);
  }
  line.append(gerber::EscapeControls(message));
  line.push_back('\n');
  return line;
}

void LogLine(std::string_view message) {
  WriteStderr(FormatLogLine(message, std::time(nullptr)));
}

}  // namespace cli
