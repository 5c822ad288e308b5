/*
 * Opens an input and vets its type on the descriptor itself, handing over an open descriptor only
 * on success.
 */
#include "gerber/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gerber {

Expected<OpenedFile> OpenRegularFile(const std::string& path, std::string_view verb) {
  OpenedFile file;
  file.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.Fd < 0) {
    return SystemError("open", path, errno);
  }
  if (::fstat(file.Fd, &file.Info) != 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(file.Fd);
    return SystemError(verb, path, err);
  }
  // Checked after opening, so the answer concerns the very file that will be read.
  if (!S_ISREG(file.Info.st_mode)) {
    ::close(file.Fd);
    if (S_ISDIR(file.Info.st_mode)) {
      return SystemError(verb, path, EISDIR);
    }
    return Error{std::string(verb) + " " + path + ": not a regular file"};
  }
  return file;
}

}  // namespace gerber
