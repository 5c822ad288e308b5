// Writes zip archives for tests through libzip.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipItem {
  std::string Name;
  std::string Content;
  uint64_t Blank = 0;  // when not 0: the entry is this many line breaks instead, made on the fly
  uint32_t Mode = 0;   // when not 0: the Unix mode stored for it (S_IFLNK | 0777: a link)
  bool Encrypted = false;  // AES-256 with a password the tool does not know
};

// Creates `path` (replacing it) with the items in order, deflated. libzip
// writes no file for no items.
void WriteZip(const std::string& path, const std::vector<ZipItem>& items);

// The bytes of such an archive.
std::string ZipBytes(const std::vector<ZipItem>& items);

// Crafted archives, from the bytes of one WriteZip made.
enum class HeaderField { Crc, Method };
// The archive with `field` of the entry `name` set to `value` in its local
// and its central header.
std::string WithHeaderField(std::string zip, const std::string& name, HeaderField field,
                            uint32_t value);
// The archive with the compressed data of the entry `name` overwritten with 0xFF bytes.
std::string WithCorruptData(std::string zip, const std::string& name);
// An archive of one entry whose central record is repeated `copies` times:
// every copy shares the one entry's data, its name's first four characters
// replaced by its number ("0000" … "4095").
std::string WithSharedEntries(const std::string& zip, size_t copies);

}  // namespace testing_support
