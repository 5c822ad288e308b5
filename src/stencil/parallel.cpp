/*
 * Runs numbered tasks on several threads, the calling thread among them. The thread count comes
 * from an explicit setting, else from the environment, else from the machine, and caps how many
 * threads share one atomic counter of task numbers. A separate helper works out how many blocks to
 * split items into.
 */
#include "stencil/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace stencil {
namespace {

constexpr int kMaxThreads = 256;

int MachineThreads() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    // hardware_concurrency may return 0 when it cannot tell, so the affinity count then stands in
    // even though it is not lower.
    if (allowed > 0 && (n <= 0 || allowed < n)) {
      n = allowed;
    }
  }
  return std::clamp(n, 1, kMaxThreads);
}

int DefaultThreads() {
  if (const char* env = std::getenv("FERRO_THREADS"); env != nullptr && *env != '\0') {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    // Trailing characters ("8x") or a number outside 1 to 256 fall back to the machine's count.
    if (*end == '\0' && v >= 1 && v <= kMaxThreads) {
      return static_cast<int>(v);
    }
  }
  return MachineThreads();
}

std::atomic<int> chosenThreads{0};

}  // namespace

int ThreadCount() {
  // The environment is read once, at the first call; later changes to it have no effect.
  static const int defaultThreads = DefaultThreads();
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : defaultThreads;
}

void SetThreadCount(int threads) {
  // 0 or less brings the default back.
  chosenThreads.store(std::clamp(threads, 0, kMaxThreads), std::memory_order_relaxed);
}

void ParallelFor(int64_t count, const std::function<void(int64_t)>& task) {
  if (count <= 0) {
    return;
  }
  const int64_t threads = std::min<int64_t>(ThreadCount(), count);
  std::atomic<int64_t> next{0};
  std::mutex failedMutex;
  int64_t failedAt = count;
  std::exception_ptr failure;
  auto work = [&] {
    for (int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failedMutex);
        // A failure does not stop the remaining tasks. Keeping the lowest failing index makes the
        // rethrown exception independent of thread timing: if 7 fails before 3, 3 still wins.
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
        }
      }
    }
  };
  if (threads <= 1) {
    work();  // in order: the tasks are taken from the counter one by one
  } else {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(static_cast<size_t>(threads - 1));
      for (int64_t t = 1; t < threads; ++t) {
        helpers.emplace_back(work);
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked (none left to start): the ones running, and
      // this one, take every task.
    } catch (const std::bad_alloc&) {
    }
    work();
  }  // the helpers are joined here
  if (failure) {
    std::rethrow_exception(failure);
  }
}

int64_t BlockCount(int64_t items, int64_t grain, int64_t maxBlocks) {
  if (items <= 0 || grain <= 0) {
    return 1;
  }
  // Rounds up: 10 items at grain 4 give 3 blocks, or 2 if maxBlocks is 2.
  return std::clamp<int64_t>((items + grain - 1) / grain, 1, std::max<int64_t>(maxBlocks, 1));
}

}  // namespace stencil
