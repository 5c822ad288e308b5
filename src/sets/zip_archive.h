// A zip archive read in memory through libzip: entries are listed and read
// into strings, never extracted to disk, and their names are never used as
// paths. What an archive inflates in all is bounded, so that entries which
// share their data, or many small entries of huge content, cost no more than
// the bound. Errors travel as values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gerber/error.h"

namespace sets {

// What an entry is by the attributes the archive stores for it.
enum class EntryType { File, Link, Folder, Special };  // Special: a device, FIFO or socket

struct ArchiveEntry {
  std::string Name;   // as stored (UTF-8 as libzip reads it), '/' between folders
  uint64_t Size = 0;  // uncompressed size as the archive declares it
  uint64_t Index = 0;
  EntryType Type = EntryType::File;
  // Why a file's content cannot be read, known from its header alone:
  // "encrypted entry", "unsupported compression method"; empty when it can.
  std::string Unreadable;
};

class ZipArchive {
 public:
  // Errors: "open <path>: <reason>" (also for a path that is not a regular
  // file, which is never opened for reading), and an archive of more than
  // `maxEntries` entries. Folders (names ending in '/') are left out of
  // Entries(). All reads together inflate at most `maxInflated` bytes.
  static gerber::Expected<ZipArchive> Open(const std::string& path, uint64_t maxEntries,
                                           uint64_t maxInflated);

  const std::vector<ArchiveEntry>& Entries() const { return entries_; }

  // The whole entry, or an error when it cannot be read or holds more than
  // `maxBytes` (whatever size it declares). An error is the reason alone
  // ("bad CRC", "encrypted entry", "corrupt data", "… bytes, more than the
  // limit of …"); the caller names the entry.
  gerber::Expected<std::string> Read(const ArchiveEntry& entry, uint64_t maxBytes) const;

  // At most the first `bytes` bytes of the entry (fewer when it is shorter).
  gerber::Expected<std::string> ReadHead(const ArchiveEntry& entry, size_t bytes) const;

  // True once a read stopped because the archive's bound on inflated bytes
  // was reached: every later read fails too.
  bool Exhausted() const { return exhausted_; }

 private:
  struct Closer {
    void operator()(void* archive) const;
  };
  ZipArchive(void* archive, uint64_t maxInflated)
      : archive_(archive), maxInflated_(maxInflated), left_(maxInflated) {}
  gerber::Expected<std::string> readUpTo(const ArchiveEntry& entry, uint64_t maxBytes,
                                         bool mustEnd) const;

  std::unique_ptr<void, Closer> archive_;
  std::vector<ArchiveEntry> entries_;
  uint64_t maxInflated_ = 0;
  // What reads may still inflate: spent by reads, which are otherwise const.
  mutable uint64_t left_ = 0;
  mutable bool exhausted_ = false;
};

}  // namespace sets
