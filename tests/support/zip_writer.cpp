/*
 * Builds zip archives through libzip and then alters their raw bytes to make ones that libzip
 * would not write itself. WriteZip produces the file and ZipBytes hands it back as a string, which
 * the With... functions take and return changed. They find an entry by scanning for header
 * signatures and edit fields at the fixed offsets of the zip format, through get and put. Nothing
 * is recomputed after an edit beyond the fields written, so the rest of the archive still
 * describes the original entry.
 */
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>

#include "support/process.h"

namespace testing_support {
namespace {

// A source of line breaks, so a huge entry needs no buffer of its size.
struct Blank {
  uint64_t Size = 0;
  // Counts down from Size while libzip reads; the callback keeps no other state.
  uint64_t Left = 0;
};

zip_int64_t blankCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* z = static_cast<Blank*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Opening rewinds the source, so it can be read again from the start.
      z->Left = z->Size;
      return 0;
    case ZIP_SOURCE_READ: {
      // The last read is cut to what is left, and once Left is 0 the read returns 0, which tells
      // libzip the data has ended.
      const zip_uint64_t n = len < z->Left ? len : z->Left;
      std::memset(data, '\n', n);
      z->Left -= n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = z->Size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE:
      // libzip sends this command when it is done with the source, which ends the life of the
      // Blank that WriteZip allocated.
      delete z;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_ERROR:
      return 0;
    default:
      return -1;
  }
}

// Zip numbers are little-endian, so the loop starts at the highest byte: 34 12 with width 2 gives
// 0x1234. A position past the end throws from at().
uint32_t get(const std::string& bytes, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) {
    v = (v << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
  }
  return v;
}

void put(std::string& bytes, size_t at, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) {
    bytes.at(at + static_cast<size_t>(i)) = static_cast<char>(v >> (8 * i));
  }
}

const std::string kLocal("PK\x03\x04", 4);
const std::string kCentral("PK\x01\x02", 4);
const std::string kEnd("PK\x05\x06", 4);

// The offsets of the headers (local or central) of the entry `name`.
std::vector<size_t> headersOf(const std::string& zip, const std::string& signature,
                              size_t nameLengthAt, size_t nameAt, const std::string& name) {
  std::vector<size_t> found;
  for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
    // The bounds test comes first so that the reads after it stay inside the string. Comparing the
    // stored length as well keeps "top" from matching an entry called "top.gbr".
    if (at + nameAt + name.size() <= zip.size() && get(zip, at + nameLengthAt, 2) == name.size() &&
        zip.compare(at + nameAt, name.size(), name) == 0) {
      found.push_back(at);
    }
  }
  return found;
}

}  // namespace

std::string WithHeaderField(std::string zip, const std::string& name, HeaderField field,
                            uint32_t value) {
  const bool crc = field == HeaderField::Crc;
  for (const size_t at : headersOf(zip, kLocal, 26, 30, name)) {
    // The central header has one more two-byte field ahead of these, so the same fields sit two
    // bytes later there.
    put(zip, at + (crc ? 14 : 8), crc ? 4 : 2, value);
  }
  for (const size_t at : headersOf(zip, kCentral, 28, 46, name)) {
    put(zip, at + (crc ? 16 : 10), crc ? 4 : 2, value);
  }
  return zip;
}

std::string WithCorruptData(std::string zip, const std::string& name) {
  for (const size_t at : headersOf(zip, kLocal, 26, 30, name)) {
    // The data follows the 30 fixed bytes, the name and the extra field: with a 5-byte name and no
    // extra field it starts at offset 35 of the header.
    const size_t data = at + 30 + get(zip, at + 26, 2) + get(zip, at + 28, 2);
    const size_t size = get(zip, at + 18, 4);
    // The length stays the same, so the offsets stored in the central directory still hold.
    zip.replace(data, size, size, '\xFF');
  }
  return zip;
}

std::string WithSharedEntries(const std::string& zip, size_t copies) {
  const size_t end = zip.rfind(kEnd);
  const size_t cd = get(zip, end + 16, 4);
  const size_t cdSize = get(zip, end + 12, 4);
  const std::string record = zip.substr(cd, cdSize);
  std::string out = zip.substr(0, cd);
  for (size_t i = 0; i < copies; ++i) {
    std::string copy = record;
    char number[8];
    std::snprintf(number, sizeof number, "%04zu", i % 10000);
    // Offset 46 is where the name starts in a central record. Exactly four digits replace four
    // characters, so the record keeps its length and its stored name length stays right.
    copy.replace(46, 4, number, 4);
    out += copy;
  }
  std::string tail = zip.substr(end);
  put(tail, 8, 2, static_cast<uint32_t>(copies));
  put(tail, 10, 2, static_cast<uint32_t>(copies));
  // The directory still starts at the same offset, so only the two entry counts and the size
  // change: a 60-byte record copied 3 times gives 180.
  put(tail, 12, 4, static_cast<uint32_t>(record.size() * copies));
  return out + tail;
}

void WriteZip(const std::string& path, const std::vector<ZipItem>& items) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr) << "zip_open " << path << ": " << code;
  for (const ZipItem& item : items) {
    zip_source_t* source = nullptr;
    if (item.Blank > 0) {
      source = zip_source_function(za, blankCallback, new Blank{item.Blank, 0});
    } else {
      // libzip reads the bytes at zip_close, while `items` still holds them.
      source = zip_source_buffer(za, item.Content.data(), item.Content.size(), 0);
    }
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(za, item.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(za);
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 1);
    if (item.Mode != 0) {
      // The Unix mode belongs in the upper 16 bits of the external attributes: 0120777, a link,
      // becomes 0xA1FF0000.
      ASSERT_EQ(zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, item.Mode << 16), 0);
    }
    if (item.Encrypted) {
      ASSERT_EQ(zip_file_set_encryption(za, i, ZIP_EM_AES_256, "a password"), 0)
          << zip_strerror(za);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::string ZipBytes(const std::vector<ZipItem>& items) {
  const std::string path = MakeTempDir() + "/a.zip";
  WriteZip(path, items);
  return ReadFile(path);
}

}  // namespace testing_support
