/*
 * Writes small archives to disk and reads them back in memory, to pin down the limits on opening
 * and reading. Open takes a path, a limit on entries and a limit on inflated bytes, and its result
 * must be asked ok() before the value or the error is used. Entries taken from the opened archive
 * are then handed to Read or ReadHead. Those reads draw on one budget kept by the archive, so
 * their order decides which of them fails.
 */
#include "sets/zip_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/zip_writer.h"

namespace {

using sets::ZipArchive;

TEST(ZipArchive, ReadsEntriesInMemoryWithinTheirBounds) {
  const std::string path = testing_support::MakeTempDir() + "/a.zip";
  testing_support::WriteZip(path, {{"dir/", ""}, {"dir/a.gtp", "0123456789"}, {"b", "xyz"}});
  auto opened = ZipArchive::Open(path, 10, 1000);
  ASSERT_TRUE(opened.ok()) << opened.error().Message;
  const ZipArchive& zip = opened.value();
  // The folder entry is left out.
  ASSERT_EQ(zip.Entries().size(), 2U);
  const sets::ArchiveEntry& a = zip.Entries()[0];
  EXPECT_EQ(a.Name, "dir/a.gtp");
  EXPECT_EQ(a.Size, 10U);
  // A limit equal to the size is enough; the read with 9 below is refused.
  EXPECT_EQ(zip.Read(a, 10).value(), "0123456789");
  EXPECT_EQ(zip.ReadHead(a, 4).value(), "0123");
  // Asking for more than the entry holds returns the whole entry, not an error.
  EXPECT_EQ(zip.ReadHead(a, 100).value(), "0123456789");
  const auto tooLarge = zip.Read(a, 9);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().Message, "10 bytes, more than the limit of 9");
  // The reads so far inflated at most 10 + 4 + 10 = 24 of 1000 bytes, and a refusal for size does
  // not mark the archive as exhausted.
  EXPECT_FALSE(zip.Exhausted());

  // More entries than allowed (the folder counts).
  const auto crowded = ZipArchive::Open(path, 2, 1000);
  ASSERT_FALSE(crowded.ok());
  EXPECT_EQ(crowded.error().Message,
            "read " + path + ": the archive holds 3 entries, more than the limit of 2");
}

TEST(ZipArchive, FilesThatAreNoArchive) {
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFile(dir + "/x.zip", "G04 not a zip*\n");
  const auto notZip = ZipArchive::Open(dir + "/x.zip", 10, 1000);
  ASSERT_FALSE(notZip.ok());
  EXPECT_EQ(notZip.error().Message, "open " + dir + "/x.zip: not a zip archive");
  const auto missing = ZipArchive::Open(dir + "/none.zip", 10, 1000);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message, "open " + dir + "/none.zip: no such file or directory");
  // A folder exists and so needs its own message, apart from the missing file.
  const auto folder = ZipArchive::Open(dir, 10, 1000);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().Message, "open " + dir + ": is a directory");
}

// Every read spends the archive's bound on inflated bytes, heads included;
// once a read meets it, later reads fail too, however small.
TEST(ZipArchive, InflatedBytesAreBoundedForTheWholeArchive) {
  const std::string path = testing_support::MakeTempDir() + "/a.zip";
  testing_support::WriteZip(path, {{"a", std::string(10, 'a')}, {"b", std::string(10, 'b')}});
  auto opened = ZipArchive::Open(path, 10, 20);
  ASSERT_TRUE(opened.ok()) << opened.error().Message;
  const ZipArchive& zip = opened.value();
  const sets::ArchiveEntry& a = zip.Entries()[0];
  const sets::ArchiveEntry& b = zip.Entries()[1];
  EXPECT_EQ(zip.ReadHead(a, 4).value(), "aaaa");              // 4 spent
  EXPECT_EQ(zip.Read(a, 100).value(), std::string(10, 'a'));  // 14
  const std::string over =
      "reading it would inflate more than the limit of 20 bytes for the archive";
  const auto second = zip.Read(b, 100);  // declares 10: more than the 6 left
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Message, over);
  EXPECT_TRUE(zip.Exhausted());
  // One byte would fit into the 6 left, so this failure shows that the exhausted state stays.
  const auto head = zip.ReadHead(b, 1);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().Message, over);
}

}  // namespace
