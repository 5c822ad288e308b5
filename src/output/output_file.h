// An output file that is never seen cut short under its own name.
//
// A regular file (or a name not taken yet) is written under a new temporary
// name beside it (".<name>.<pid>.XXXXXX", with the writer's process id;
// created exclusively, mode 0666 before the umask, or the mode of the file
// it replaces), flushed to disk and closed by Finish, and put in the
// target's place by Publish. Until then the target keeps its old
// contents; an object that goes away unpublished removes its temporary file,
// and so do SIGINT, SIGTERM and SIGHUP (the signal then ends the process as
// it would have). A symbolic link is followed and the file it names is
// staged beside that file. A target that exists and is not a regular file
// (a device, a FIFO) is written in place, as it cannot be replaced. Create
// first removes the staged files of the same target whose writers no longer
// exist (left by a run that was killed outright).
//
// Every error reads "<op> <path>: <description>", with the path as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gerber/error.h"

namespace output {

class OutputFile {
 public:
  // "open <path>: …" when the target cannot be written: its directory is
  // missing or not writable, it is a directory, a regular file without write
  // permission, a link loop, a name that is too long, and the like.
  static gerber::Expected<OutputFile> Create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all `size` bytes or returns "write <path>: <description>"; a write
  // that stores fewer bytes and then fails is a failure.
  std::optional<gerber::Error> Write(const void* data, size_t size);

  // Flushes a staged file to disk and closes it ("fsync …", "close …").
  std::optional<gerber::Error> Finish();

  // Finishes the file if that is not done yet and puts a staged file in the
  // target's place ("rename …"). A file written in place is already there.
  std::optional<gerber::Error> Publish();

 private:
  OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  void startWriteback();

  int fd_ = -1;
  std::string path_;      // as given, for the messages
  std::string target_;    // the file to replace, links resolved; empty: written in place
  std::string temp_;      // the staged file's name
  int slot_ = -1;         // its entry in the list the signal handler removes; -1: none
  uint64_t written_ = 0;  // bytes written so far
  uint64_t flushed_ = 0;  // bytes handed to the disk ahead of the flush
};

// The regular file that writing `path` would replace (links followed), or
// nothing for a name not taken yet or a file that is not regular.
std::optional<std::string> ReplacedFile(const std::string& path);

// Drops from memory the cached pages of the regular file at `path`, leaving
// its contents on disk. Replacing a file frees its cached pages, which for a
// model of tens of MiB costs milliseconds at the very end of a run; done at
// its start, beside the work, it also leaves that memory free for the run.
// Only a hint: nothing is reported, a file it cannot open is left as it is,
// and it allocates nothing (a thread of its own needs no heap).
void ReleaseCachedPages(const char* path) noexcept;

// Releases the cached pages of the files that writing `paths` would replace:
// `beside` the caller, on a thread of its own (which takes none of the
// signals that remove temporary files) that the result joins when it goes;
// else, or when no thread can be started, before it returns.
std::jthread ReleaseReplacedFiles(const std::vector<std::string>& paths, bool beside);

// The checks Create makes before it creates anything, for a run to make
// before its work: the same "open <path>: …" errors.
std::optional<gerber::Error> CheckOutputPath(const std::string& path);

}  // namespace output
