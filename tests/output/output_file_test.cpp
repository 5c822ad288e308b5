#include "output/output_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/process.h"

namespace {

using output::OutputFile;
using testing_support::DirectoryEntries;
using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The target changes only on Publish; a file that goes unpublished, written
// or not, leaves nothing behind. Names of the longest length a directory
// holds get a temporary name that fits too.
TEST(OutputFile, OnlyAPublishedFileReachesItsName) {
  for (const std::string& name : {std::string("m.stl"), std::string(NAME_MAX, 'n')}) {
    SCOPED_TRACE(name.size());
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/" + name;
    WriteFile(path, "old");
    {
      gerber::Expected<OutputFile> file = OutputFile::Create(path);
      ASSERT_TRUE(file.ok()) << file.error().Message;
      ASSERT_FALSE(file.value().Write("new", 3));
      ASSERT_FALSE(file.value().Finish());
      EXPECT_EQ(ReadFile(path), "old");
      EXPECT_EQ(DirectoryEntries(dir).size(), 2u);
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(DirectoryEntries(dir), std::set<std::string>{name});
    {
      gerber::Expected<OutputFile> file = OutputFile::Create(path);
      ASSERT_TRUE(file.ok()) << file.error().Message;
      ASSERT_FALSE(file.value().Write("new", 3));
      ASSERT_FALSE(file.value().Publish());
    }
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(DirectoryEntries(dir), std::set<std::string>{name});
  }
}

TEST(OutputFile, PathProblemsAreFoundBeforeAnythingIsCreated) {
  const std::string dir = MakeTempDir();
  const std::string tooLong = dir + "/" + std::string(NAME_MAX + 1, 'n');
  struct Case {
    std::string Path;
    std::string Message;
  };
  const Case cases[] = {
      {dir, "open " + dir + ": is a directory"},
      {dir + "/missing/m.stl", "open " + dir + "/missing/m.stl: no such file or directory"},
      {tooLong, "open " + tooLong + ": file name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::optional<gerber::Error> err = output::CheckOutputPath(c.Path);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Message, c.Message);
    const gerber::Expected<OutputFile> file = OutputFile::Create(c.Path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().Message, c.Message);
  }
  EXPECT_TRUE(DirectoryEntries(dir).empty());
}

// What a run replaces is a regular file, links followed; releasing it
// changes nothing on disk and waits for nothing: not for a FIFO in the
// model's place either (opened for reading, it would block until a writer
// came).
TEST(OutputFile, ReleasingTheTargetKeepsEveryFileAsItIs) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/m.stl", "old model");
  ASSERT_EQ(::symlink("m.stl", (dir + "/link.stl").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo.stl").c_str(), 0600), 0);
  struct Case {
    std::string Name;
    std::optional<std::string> Replaced;
  };
  const Case cases[] = {
      {"m.stl", dir + "/m.stl"},     {"link.stl", dir + "/m.stl"}, {"fifo.stl", std::nullopt},
      {"missing.stl", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(output::ReplacedFile(dir + "/" + c.Name), c.Replaced);
  }
  for (const std::string name : {"m.stl", "fifo.stl"}) {
    output::ReleaseCachedPages((dir + "/" + name).c_str());
  }
  EXPECT_EQ(ReadFile(dir + "/m.stl"), "old model");
  EXPECT_EQ(ReadFile(dir + "/link.stl"), "old model");
  EXPECT_EQ(DirectoryEntries(dir), (std::set<std::string>{"m.stl", "link.stl", "fifo.stl"}));
}

}  // namespace
