/*
 * Owns one POSIX file descriptor: Create opens it, a move hands it on and leaves -1 behind, and
 * the destructor closes whatever is still held.
 */
#include "stencil/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace stencil {

gerber::Expected<OutputFile> OutputFile::Create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return gerber::SystemError("open", path, errno);
  }
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<gerber::Error> OutputFile::Write(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return gerber::SystemError("write", path_, errno);
    }
    // Zero sets no errno, so EIO stands in; retrying could loop forever because size would not
    // shrink.
    if (n == 0) {
      return gerber::SystemError("write", path_, EIO);
    }
    // After a short write, 4 of 10 bytes say, the loop resumes 4 bytes on with 6 left.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace stencil
