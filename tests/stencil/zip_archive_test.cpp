/*
 * Writes a small archive and a text file into fresh temporary directories, opens them through
 * ZipArchive, and checks the entries, their bytes and the errors. Limits are tried on both sides
 * of the real counts and sizes. Messages are compared in full, path included, so a change of
 * wording there has to be made here too.
 */
#include "stencil/zip_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/zip_writer.h"

namespace {

using stencil::ZipArchive;

TEST(ZipArchive, ReadsEntriesInMemoryWithinTheirBounds) {
  const std::string path = testing_support::MakeTempDir() + "/a.zip";
  testing_support::WriteZip(path, {{"dir/", ""}, {"dir/a.gtp", "0123456789"}, {"b", "xyz"}});
  auto opened = ZipArchive::Open(path, 10);
  ASSERT_TRUE(opened.ok()) << opened.error().Message;
  const ZipArchive& zip = opened.value();
  // The folder entry is left out.
  ASSERT_EQ(zip.Entries().size(), 2U);
  const stencil::ArchiveEntry& a = zip.Entries()[0];
  EXPECT_EQ(a.Name, "dir/a.gtp");
  EXPECT_EQ(a.Size, 10U);
  EXPECT_EQ(zip.Read(a, 10).value(), "0123456789");
  EXPECT_EQ(zip.ReadHead(a, 4).value(), "0123");
  // Asking for more than the 10 bytes held gives the whole entry, not an error.
  EXPECT_EQ(zip.ReadHead(a, 100).value(), "0123456789");
  // The limit of Read is inclusive: 10 passed for this entry of 10 bytes, 9 is one too few.
  const auto tooLarge = zip.Read(a, 9);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().Message,
            "read " + path + ": dir/a.gtp: 10 bytes, more than the limit of 9");

  // More entries than allowed (the folder counts).
  const auto crowded = ZipArchive::Open(path, 2);
  ASSERT_FALSE(crowded.ok());
  EXPECT_EQ(crowded.error().Message,
            "read " + path + ": the archive holds 3 entries, more than the limit of 2");
}

TEST(ZipArchive, FilesThatAreNoArchive) {
  const std::string dir = testing_support::MakeTempDir();
  testing_support::WriteFile(dir + "/x.zip", "G04 not a zip*\n");
  const auto notZip = ZipArchive::Open(dir + "/x.zip", 10);
  ASSERT_FALSE(notZip.ok());
  EXPECT_EQ(notZip.error().Message, "open " + dir + "/x.zip: not a zip archive");
  const auto missing = ZipArchive::Open(dir + "/none.zip", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message, "open " + dir + "/none.zip: no such file");
}

}  // namespace
