/*
 * Builds an archive through libzip: each item becomes a source, is added under its name and set to
 * deflate, and zip_close then pulls the bytes and writes the file. Items with a Blank count get a
 * callback source that makes its data chunk by chunk. ZipBytes goes through a temporary file and
 * reads it back.
 */
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "support/process.h"

namespace testing_support {
namespace {

// A source of line breaks, so a huge entry needs no buffer of its size.
struct Blank {
  uint64_t Size = 0;
  // What is still to be handed out in the current pass.
  uint64_t Left = 0;
};

zip_int64_t blankCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* z = static_cast<Blank*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Each opening starts again at the full size, so the source can be read more than once.
      z->Left = z->Size;
      return 0;
    case ZIP_SOURCE_READ: {
      // With 10 bytes left and a buffer of 4, the calls return 4, 4, 2 and then 0, which tells
      // libzip that the data has ended.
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
      // libzip heeds only the fields whose bit is set in valid, and zip_stat_init has cleared
      // them.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE:
      // The Blank allocated in WriteZip belongs to the source and goes with it.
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

}  // namespace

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
    // Level 1 is the fastest deflate, which helps with huge entries.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::string ZipBytes(const std::vector<ZipItem>& items) {
  const std::string path = MakeTempDir() + "/a.zip";
  WriteZip(path, items);
  return ReadFile(path);
}

}  // namespace testing_support
