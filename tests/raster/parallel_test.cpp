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
#include "output/stl.h"
#include "pipeline/build.h"

namespace {

// Restores the default thread count when a test ends.
struct ThreadsScope {
  explicit ThreadsScope(int threads) { raster::SetThreadCount(threads); }
  ~ThreadsScope() { raster::SetThreadCount(0); }
  ThreadsScope(const ThreadsScope&) = delete;
  ThreadsScope& operator=(const ThreadsScope&) = delete;
};

TEST(ParallelFor, RunsEveryTaskOnceAndRethrowsTheFirstFailure) {
  for (const int threads : {1, 2, 3, 7, 64}) {
    for (const int64_t count : {0, 1, 2, 5, 1000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " tasks");
      const ThreadsScope scope(threads);
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      raster::ParallelFor(count, [&](int64_t i) { runs[static_cast<size_t>(i)].fetch_add(1); });
      for (const auto& r : runs) {
        EXPECT_EQ(r.load(), 1);
      }
      if (count < 5) {
        continue;
      }
      // Tasks 1 and 3 fail: task 1's error comes back, every task still runs.
      std::atomic<int64_t> ran{0};
      try {
        raster::ParallelFor(count, [&](int64_t i) {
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

// Calls made from within tasks and from several threads at once share the
// threads: every task of every call runs once and each call returns only
// when its own tasks are done.
TEST(ParallelFor, NestedAndConcurrentCallsRunEveryTaskOnce) {
  for (const int threads : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ThreadsScope scope(threads);
    constexpr int64_t kOuter = 12;
    constexpr int64_t kInner = 40;
    auto nested = [&] {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(kOuter * kInner));
      std::vector<int> finished(static_cast<size_t>(kOuter), 0);
      raster::ParallelFor(kOuter, [&](int64_t o) {
        raster::ParallelFor(
            kInner, [&](int64_t i) { runs[static_cast<size_t>(o * kInner + i)].fetch_add(1); });
        // The inner call has returned: all of its tasks have run.
        int done = 0;
        for (int64_t i = 0; i < kInner; ++i) {
          done += runs[static_cast<size_t>(o * kInner + i)].load();
        }
        finished[static_cast<size_t>(o)] = done;
      });
      for (const auto& r : runs) {
        EXPECT_EQ(r.load(), 1);
      }
      for (const int f : finished) {
        EXPECT_EQ(f, kInner);
      }
    };
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
      callers.emplace_back(nested);
    }
    nested();
    for (std::thread& t : callers) {
      t.join();
    }
    // One side's work inside the other's, as the build runs its stages.
    std::atomic<int64_t> sum{0};
    raster::RunBeside(
        [&] { raster::ParallelFor(100, [&](int64_t i) { sum.fetch_add(i); }); },
        [&] { raster::ParallelFor(100, [&](int64_t i) { sum.fetch_add(1000 * i); }); });
    EXPECT_EQ(sum.load(), 4950 + 4950000);
  }
}

// A call made within a task gets the threads the outer call leaves idle:
// two inner tasks that wait for each other finish only side by side (the
// guard only keeps a fault from hanging the test).
TEST(ParallelFor, ACallWithinATaskGetsTheIdleThreads) {
  const ThreadsScope scope(4);
  std::atomic<int> started{0};
  std::atomic<bool> gaveUp{false};
  raster::ParallelFor(2, [&](int64_t outer) {
    if (outer == 0) {
      return;
    }
    raster::ParallelFor(2, [&](int64_t) {
      started.fetch_add(1);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (started.load() < 2) {
        if (std::chrono::steady_clock::now() > giveUp) {
          gaveUp = true;
          return;
        }
        std::this_thread::yield();
      }
    });
  });
  EXPECT_FALSE(gaveUp.load());
}

// With enough threads, the tasks of an outer call and of the calls each of
// its tasks makes all run at once (each waits for its partner to start);
// FreeThreads counts the helpers at work.
TEST(ParallelFor, CallsWithinTasksTakeTheFreeThreads) {
  const ThreadsScope scope(4);
  EXPECT_EQ(raster::FreeThreads(), 4);
  // Pairs of tasks that each wait (up to a minute) for the other to start.
  auto meet = [](std::atomic<int>& arrived) {
    arrived.fetch_add(1);
    for (int i = 0; i < 60000 && arrived.load() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return arrived.load() >= 2;
  };
  std::atomic<int> outer{0};
  std::atomic<int> measured{0};
  std::atomic<int> inner[2] = {0, 0};
  std::atomic<int> met{0};
  std::atomic<int> freeInside{0};
  raster::ParallelFor(2, [&](int64_t i) {
    met.fetch_add(meet(outer) ? 1 : 0);
    if (i == 0) {
      freeInside.store(raster::FreeThreads());  // while the other task waits
    }
    met.fetch_add(meet(measured) ? 1 : 0);
    raster::ParallelFor(2, [&](int64_t) { met.fetch_add(meet(inner[i]) ? 1 : 0); });
  });
  EXPECT_EQ(met.load(), 8);
  EXPECT_GE(freeInside.load(), 1);
  EXPECT_LE(freeInside.load(), 3);
  const ThreadsScope one(1);
  EXPECT_EQ(raster::FreeThreads(), 1);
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
    const int64_t blocks = raster::BlockCount(c.Items, c.Grain, c.MaxBlocks);
    EXPECT_EQ(blocks, c.Blocks);
    EXPECT_EQ(raster::BlockStart(c.Items, blocks, 0), 0);
    EXPECT_EQ(raster::BlockStart(c.Items, blocks, blocks), c.Items);
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t begin = raster::BlockStart(c.Items, blocks, b);
      const int64_t end = raster::BlockStart(c.Items, blocks, b + 1);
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
      const auto model = pipeline::BuildStencil(paste.value(), &outline.value(), settings);
      ASSERT_TRUE(model);
      const std::filesystem::path file = out / ("model-" + std::to_string(threads) + ".stl");
      ASSERT_FALSE(std::visit([&](const auto& m) { return output::WriteSTL(file.string(), m); },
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
