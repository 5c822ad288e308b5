// A zip archive read in memory through libzip: entries are listed and read
// into strings, never extracted to disk, and their names are never used as
// paths. Errors travel as values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gerber/error.h"

namespace stencil {

struct ArchiveEntry {
  std::string Name;   // as stored (UTF-8 as libzip reads it), '/' between folders
  uint64_t Size = 0;  // uncompressed size as the archive declares it
  uint64_t Index = 0;
};

class ZipArchive {
 public:
  // Errors: "open <path>: <reason>", and an archive of more than `maxEntries`
  // entries. Folders (names ending in '/') are left out of Entries().
  static gerber::Expected<ZipArchive> Open(const std::string& path, uint64_t maxEntries);

  const std::vector<ArchiveEntry>& Entries() const { return entries_; }

  // The whole entry, or an error when it cannot be read or holds more than
  // `maxBytes` (whatever size it declares).
  gerber::Expected<std::string> Read(const ArchiveEntry& entry, uint64_t maxBytes) const;

  // At most the first `bytes` bytes of the entry (fewer when it is shorter).
  gerber::Expected<std::string> ReadHead(const ArchiveEntry& entry, size_t bytes) const;

 private:
  struct Closer {
    void operator()(void* archive) const;
  };
  ZipArchive(std::string path, void* archive) : path_(std::move(path)), archive_(archive) {}
  gerber::Expected<std::string> readUpTo(const ArchiveEntry& entry, uint64_t maxBytes,
                                         bool mustEnd) const;

  std::string path_;
  std::unique_ptr<void, Closer> archive_;
  std::vector<ArchiveEntry> entries_;
};

}  // namespace stencil
