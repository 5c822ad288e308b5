#include "gerber/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "gerber/file.h"
#include "gerber/interpreter.h"
#include "gerber/lexer.h"
#include "gerber/sniff.h"

namespace gerber {
namespace {

// Reads `text` into `file`; the error of a limit, if one was exceeded.
std::optional<Error> readInto(std::string_view text, GerberFile& file) {
  // Room for one command per data block (an asterisk outside "%...%"),
  // bounded by the shortest block that makes one ("X1D03*"), so that the list
  // seldom needs to grow and copy itself: growth would double its peak.
  size_t blocks = 0;
  bool extended = false;
  for (const char c : text) {
    extended = extended != (c == '%');
    blocks += !extended && c == '*' ? 1 : 0;
  }
  file.Commands.reserve(std::min(blocks + 16, text.size() / 6));
  Interpreter interpreter(file, kMacroValuesFree + kMacroValuesPerByte * text.size());
  Lexer lexer(text);
  Token token;
  while (!interpreter.Ended() && lexer.Next(token)) {
    interpreter.Feed(token);
  }
  interpreter.Finish();
  return interpreter.error();
}

}  // namespace

Expected<GerberFile> ReadGerber(std::string_view text) {
  GerberFile file;
  if (auto error = readInto(text, file)) {
    return *error;
  }
  return file;
}

namespace {

Error tooLarge(const std::string& filename, const std::string& size) {
  return Error{filename + ": the file has " + size + " bytes, more than the limit of " +
               std::to_string(kMaxInputBytes)};
}

Expected<GerberFile> parseFile(const std::string& filename) {
  Expected<OpenedFile> opened = OpenRegularFile(filename);
  if (!opened) {
    return opened.error();
  }
  const int fd = opened.value().Fd;
  const struct stat& info = opened.value().Info;
  std::string text;
  if (info.st_size > 0) {
    if (info.st_size > kMaxInputBytes) {
      ::close(fd);
      return tooLarge(filename, std::to_string(info.st_size));
    }
    // One byte more than the file so that the read which meets its end needs no growth.
    text.reserve(static_cast<size_t>(info.st_size) + 1);
  }
  constexpr size_t kChunk = size_t{1} << 16;
  for (;;) {
    const size_t used = text.size();
    if (used > static_cast<size_t>(kMaxInputBytes)) {
      // A file that grew while it was read.
      ::close(fd);
      return Error{filename + ": reading stopped at the limit of " +
                   std::to_string(kMaxInputBytes) + " bytes"};
    }
    // Read straight into the string's spare room, growing it when there is
    // none; at most one byte past the limit, which is enough to tell.
    const size_t room = std::min(text.capacity() > used ? text.capacity() : used + kChunk,
                                 static_cast<size_t>(kMaxInputBytes) + 1);
    text.resize(room);
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    text.resize(used + static_cast<size_t>(got > 0 ? got : 0));
    if (got == 0) {
      break;
    }
    if (got < 0 && errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return SystemError("read", filename, err);
    }
  }
  ::close(fd);
  if (const ContentKind kind = SniffContent(text); kind != ContentKind::Gerber) {
    return Error{filename + ": not a Gerber file: it looks like " +
                 std::string(ContentKindName(kind))};
  }
  Expected<GerberFile> file = ReadGerber(text);
  if (!file.ok()) {
    return Error{filename + ": " + file.error().Message};
  }
  return file;
}

}  // namespace

Expected<GerberFile> ReadGerberFile(const std::string& filename) {
  try {
    return parseFile(filename);
  } catch (const std::bad_alloc&) {
    return Error{filename + ": not enough memory to read it"};
  }
}

}  // namespace gerber
