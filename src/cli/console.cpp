/*
 * Both streams share one loop that calls write until the text is out or an error drops the rest.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cerrno>

namespace cli {
namespace {

void writeAll(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        // A signal came before any byte was written, so the same range is retried.
        continue;
      }
      return;  // nowhere left to report a console failure
    }
    // write may take only part: after 4 of 10 bytes, 6 remain.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void WriteStdout(std::string_view text) {
  writeAll(STDOUT_FILENO, text);
}
void WriteStderr(std::string_view text) {
  writeAll(STDERR_FILENO, text);
}

}  // namespace cli
