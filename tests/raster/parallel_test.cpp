#include "raster/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "gerber/reader.h"
#include "stencil/build.h"
#include "stencil/stl.h"

namespace {

// Restores the default thread count when a test ends.
struct ThreadsScope {
  explicit ThreadsScope(int threads) { gerber::SetThreadCount(threads); }
  ~ThreadsScope() { gerber::SetThreadCount(0); }
  ThreadsScope(const ThreadsScope&) = delete;
  ThreadsScope& operator=(const ThreadsScope&) = delete;
};

TEST(ParallelFor, RunsEveryTaskOnceAndRethrowsTheFirstFailure) {
  for (const int threads : {1, 2, 3, 7, 64}) {
    for (const int64_t count : {0, 1, 2, 5, 1000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
      const ThreadsScope scope(threads);
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      gerber::ParallelFor(count, [&](int64_t i) { runs[static_cast<size_t>(i)].fetch_add(1); });
      for (const auto& r : runs) {
        EXPECT_EQ(r.load(), 1);
      }
      if (count < 5) {
        continue;
      }
      // Tasks 1 and 3 fail: task 1's error comes back, every task still runs.
      std::atomic<int64_t> ran{0};
      try {
        gerber::ParallelFor(count, [&](int64_t i) {
          ran.fetch_add(1);
          if (i == 3 || i == 1) {
            throw std::runtime_error("task " + std::to_string(i));
          }
        });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 1");
      }
      EXPECT_EQ(ran.load(), count);
    }
  }
}

// Calls made from within tasks run every task once, and share the threads:
// with enough of them, the tasks of an outer call and of the calls each of
// its tasks makes all run at once (each waits for its partner to start).
TEST(ParallelFor, CallsWithinTasksShareTheThreads) {
  for (const int threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ThreadsScope scope(threads);
    std::atomic<int> runs{0};
    gerber::ParallelFor(5, [&](int64_t) {
      gerber::ParallelFor(
          7, [&](int64_t) { gerber::ParallelFor(3, [&](int64_t) { runs.fetch_add(1); }); });
    });
    EXPECT_EQ(runs.load(), 5 * 7 * 3);
    EXPECT_GE(gerber::FreeThreads(), 1);
    EXPECT_LE(gerber::FreeThreads(), threads);
  }
  const ThreadsScope scope(4);
  EXPECT_EQ(gerber::FreeThreads(), 4);
  // Pairs of tasks that each wait (up to a minute) for the other to start.
  auto meet = [](std::atomic<int>& arrived) {
    arrived.fetch_add(1);
    for (int i = 0; i < 60000 && arrived.load() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return arrived.load() >= 2;
  };
  std::atomic<int> outer{0};
  std::atomic<int> inner[2] = {0, 0};
  std::atomic<int> met{0};
  std::atomic<int> freeInside{0};
  gerber::ParallelFor(2, [&](int64_t i) {
    met.fetch_add(meet(outer) ? 1 : 0);
    if (i == 0) {
      freeInside.store(gerber::FreeThreads());
    }
    gerber::ParallelFor(2, [&](int64_t) { met.fetch_add(meet(inner[i]) ? 1 : 0); });
  });
  EXPECT_EQ(met.load(), 6);
  EXPECT_GE(freeInside.load(), 1);
  EXPECT_LE(freeInside.load(), 3);
}

TEST(ParallelFor, BlocksCoverTheItemsExactly) {
  struct Case {
    int64_t Items, Grain, MaxBlocks, Blocks;
  };
  const Case cases[] = {
      {0, 10, 256, 1},    {1, 10, 256, 1},       {10, 10, 256, 1},
      {11, 10, 256, 2},   {100000, 1, 256, 256}, {int64_t{1} << 62, 1, 1000, 1000},
      {12345, 0, 256, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Items) + " items, grain " + std::to_string(c.Grain));
    const int64_t blocks = gerber::BlockCount(c.Items, c.Grain, c.MaxBlocks);
    EXPECT_EQ(blocks, c.Blocks);
    EXPECT_EQ(gerber::BlockStart(c.Items, blocks, 0), 0);
    EXPECT_EQ(gerber::BlockStart(c.Items, blocks, blocks), c.Items);
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t begin = gerber::BlockStart(c.Items, blocks, b);
      const int64_t end = gerber::BlockStart(c.Items, blocks, b + 1);
      // Blocks differ in size by at most one item.
      EXPECT_LE(begin, end);
      EXPECT_LE(end - begin, c.Items / blocks + 1);
      EXPECT_GE(end - begin, c.Items / blocks);
    }
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A real board with its outline, painted, masked, meshed and written with
// 1, 2, 3 and 7 threads: the same bytes each time, in both layouts.
TEST(ParallelFor, TheModelIsTheSameWhateverTheThreads) {
  const std::string dir = std::string(FERRO_SOURCE_DIR) + "/tests/fixtures/kicad6-coldfire/";
  const auto paste = gerber::ReadGerberFile(dir + "kit-dev-coldfire-xilinx_5213-F_Paste.gtp");
  const auto outline = gerber::ReadGerberFile(dir + "kit-dev-coldfire-xilinx_5213-Edge_Cuts.gm1");
  ASSERT_TRUE(paste && outline);
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() /
      ("ferro-parallel-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(out);
  for (const stencil::MeshLayout layout :
       {stencil::MeshLayout::Boxes, stencil::MeshLayout::Solid}) {
    stencil::Settings settings;
    settings.DPI = 150;
    settings.Mesh = layout;
    std::string first;
    for (const int threads : {1, 2, 3, 7}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, layout " +
                   std::to_string(static_cast<int>(layout)));
      const ThreadsScope scope(threads);
      const auto model = stencil::BuildStencil(paste.value(), &outline.value(), settings);
      ASSERT_TRUE(model);
      const std::filesystem::path file = out / ("model-" + std::to_string(threads) + ".stl");
      ASSERT_FALSE(std::visit([&](const auto& m) { return stencil::WriteSTL(file.string(), m); },
                              model.value()));
      const std::string bytes = ReadAll(file);
      ASSERT_GT(bytes.size(), 84 + 50 * 1000u);  // many blocks of records
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first);
      }
    }
  }
  std::filesystem::remove_all(out);
}

}  // namespace
