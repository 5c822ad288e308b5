// Opening an input file: only a regular file is read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "gerber/error.h"

namespace gerber {

// An input opened for reading, with what fstat said of it.
struct OpenedFile {
  int Fd = -1;  // the caller's to close
  struct stat Info {};
};

// Opens `path` without blocking and checks that it is a regular file, so that
// a FIFO, a device or a socket in an input's place waits for nothing and is
// never read. Errors: "open <path>: <reason>"; "<verb> <path>: is a directory";
// "<verb> <path>: not a regular file".
Expected<OpenedFile> OpenRegularFile(const std::string& path, std::string_view verb = "read");

}  // namespace gerber
