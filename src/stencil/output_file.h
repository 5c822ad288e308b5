// A file created for writing (create, truncate, mode 0666 before the umask),
// closed when the object goes away; a failure to close is ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gerber/error.h"

namespace stencil {

class OutputFile {
 public:
  // "open <path>: <description>" when the file cannot be created.
  static gerber::Expected<OutputFile> Create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all `size` bytes or returns "write <path>: <description>"; a write
  // that stores fewer bytes and then fails is a failure.
  std::optional<gerber::Error> Write(const void* data, size_t size);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace stencil
