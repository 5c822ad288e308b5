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
};

// Creates `path` (replacing it) with the items in order, deflated. libzip
// writes no file for no items.
void WriteZip(const std::string& path, const std::vector<ZipItem>& items);

// The bytes of such an archive.
std::string ZipBytes(const std::vector<ZipItem>& items);

}  // namespace testing_support
