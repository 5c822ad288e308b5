/*
 * Turns an errno value into a one-line Error naming the operation and path.
 */
#include "gerber/error.h"

#include <cctype>
#include <cstring>

namespace gerber {

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string description = std::strerror(errnum);
  if (!description.empty()) {
    // Without the unsigned char cast, a negative char would make tolower's behaviour undefined.
    description[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(description[0])));
  }
  std::string message;
  message.reserve(op.size() + path.size() + description.size() + 3);
  message.append(op).append(" ").append(path).append(": ").append(description);
  return Error{std::move(message)};
}

}  // namespace gerber
