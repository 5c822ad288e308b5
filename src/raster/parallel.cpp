#include "raster/parallel.h"

#include <pthread.h>
#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "raster/raster.h"

namespace raster {
namespace {

constexpr int kMaxThreads = 256;

int MachineThreads() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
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
    if (*end == '\0' && v >= 1 && v <= kMaxThreads) {
      return static_cast<int>(v);
    }
  }
  return MachineThreads();
}

std::atomic<int> chosenThreads{0};

}  // namespace

int ThreadCount() {
  static const int defaultThreads = DefaultThreads();
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : defaultThreads;
}

void SetThreadCount(int threads) {
  chosenThreads.store(std::clamp(threads, 0, kMaxThreads), std::memory_order_relaxed);
}

namespace {

// Threads kept from one ParallelFor to the next, waiting for work; starting
// threads for every call costs up to half a millisecond on a loaded machine.
// Calls may overlap: a task's own call, or calls from other threads. Each
// call offers its work to the waiting threads, runs it itself too and, once
// it has run out of tasks, takes no more helpers: it waits only for the
// threads already at work on it, never for one that has yet to wake up, so
// a call whose helpers are all busy elsewhere runs on its caller alone.
// Never destroyed (threads still wait in it at exit); a forked child runs
// alone.
class Pool {
  static constexpr std::chrono::microseconds kWatch{50};

 public:
  static Pool& Get() {
    static Pool* const pool = [] {
#if defined(__GLIBC__)
      // The helpers share the one malloc arena the program starts with: an
      // arena per thread reserves 64 MiB of address space each (a gigabyte
      // on 15 threads for a run that holds 100 MB), which an address-space
      // limit counts in full. The hot paths allocate frames, not the heap.
      mallopt(M_ARENA_MAX, 1);
#endif
      auto* p = new Pool;
      pthread_atfork(nullptr, nullptr, [] { Get().ForgetThreads(); });
      return p;
    }();
    return *pool;
  }

  // Runs `work` on this thread and on up to `helpers` others.
  void Run(int64_t helpers, const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (forked_) {
      lock.unlock();
      work();
      return;
    }
    // Helpers enough for this call beside those at work for others, at
    // most ThreadCount() − 1 in all, and no more than their stacks' share
    // of memory allows.
    startThreads(std::min<int64_t>({busy_ + helpers, ThreadCount() - 1, stackRoom()}));
    Job job{&work, std::min(helpers, started_)};
    const int64_t wanted = job.Wanted;  // the helpers change it once it is open
    if (wanted > 0) {
      open_.push_back(&job);
      posted_.fetch_add(1, std::memory_order_relaxed);
    }
    lock.unlock();
    for (int64_t i = 0; i < wanted; ++i) {
      wake_.notify_one();
    }
    work();
    lock.lock();
    close(job);
    done_.wait(lock, [&] { return job.Active == 0; });
  }

  // The threads a call made now could run on: the caller's and the helpers
  // not at work, at most `threads`.
  int64_t Free(int64_t threads) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return forked_ ? 1 : std::max<int64_t>(threads - busy_, 1);
  }

 private:
  // One call's work, on its caller's stack while the call lasts.
  struct Job {
    const std::function<void()>* Work;
    int64_t Wanted;      // helpers it may take
    int64_t Joined = 0;  // helpers that took it
    int64_t Active = 0;  // helpers running it
  };

  // Each helper's stack is address space that the run's memory plans do not
  // see (8 MiB a thread under the usual stack limit): the helpers' stacks get
  // at most a quarter of the memory the run may use, so that a run admitted
  // under a limit keeps room beside them, and more memory never means less
  // room for the work.
  static int64_t stackRoom() {
    static const int64_t room = [] {
      size_t stack = size_t{8} << 20;
      pthread_attr_t attr;
      if (pthread_attr_init(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      }
      return MemoryLimitBytes() / 4 / static_cast<int64_t>(std::max<size_t>(stack, 1));
    }();
    return room;
  }

  void startThreads(int64_t helpers) {
    if (started_ >= helpers) {
      return;
    }
    // Helpers start with every signal blocked, so that a signal (SIGINT
    // removing the temporary output files, say) reaches the thread that
    // blocks it while it changes what the handler reads.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (started_ < helpers) {
      try {
        std::thread([this] { Wait(); }).detach();
      } catch (const std::system_error&) {
        break;  // as many helpers as could be started
      }
      ++started_;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  // Takes no more helpers for `job`.
  void close(Job& job) {
    job.Wanted = job.Joined;
    std::erase(open_, &job);
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !open_.empty(); });
      Job& job = *open_.front();  // the oldest call first
      ++job.Joined;
      ++job.Active;
      if (job.Joined >= job.Wanted) {
        close(job);
      }
      ++busy_;
      lock.unlock();
      (*job.Work)();
      lock.lock();
      --busy_;
      if (--job.Active == 0) {
        done_.notify_all();
      }
      // Calls often follow one another (a stage's passes): a helper watches
      // for the next one a little while before it sleeps, which saves it
      // being woken, a tenth of a millisecond or more on a busy machine.
      const uint64_t seen = posted_.load(std::memory_order_relaxed);
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kWatch;
      for (int i = 0; posted_.load(std::memory_order_relaxed) == seen; ++i) {
        if (i % 64 == 63 && std::chrono::steady_clock::now() >= until) {
          break;
        }
      }
      lock.lock();
    }
  }

  // In a forked child only the forking thread exists, and it starts no
  // others (threads started after fork() are not portable): its calls run
  // on it alone.
  void ForgetThreads() {
    forked_ = true;
    new (&mutex_) std::mutex;
    new (&wake_) std::condition_variable;
    new (&done_) std::condition_variable;
    new (&open_) std::vector<Job*>;
    started_ = busy_ = 0;
  }

  std::mutex mutex_;
  std::condition_variable wake_;     // a call is open for helpers
  std::condition_variable done_;     // the last helper at work on a call is done
  std::vector<Job*> open_;           // calls that may take more helpers, oldest first
  int64_t started_ = 0;              // threads waiting in Wait
  int64_t busy_ = 0;                 // helpers at work
  std::atomic<uint64_t> posted_{0};  // calls opened so far
  bool forked_ = false;              // in a child of fork()
};

}  // namespace

void ParallelFor(int64_t count, const std::function<void(int64_t)>& task) {
  if (count <= 0) {
    return;
  }
  const int64_t threads = std::min<int64_t>(ThreadCount(), count);
  std::atomic<int64_t> next{0};
  std::mutex failedMutex;
  int64_t failedAt = count;
  std::exception_ptr failure;
  const std::function<void()> work = [&] {
    for (int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failedMutex);
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
        }
      }
    }
  };
  // In order on this thread alone with one thread.
  if (threads <= 1) {
    work();
  } else {
    Pool::Get().Run(threads - 1, work);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void RunBeside(const std::function<void()>& mine, const std::function<void()>& other) {
  std::atomic<bool> taken{false};
  std::exception_ptr mineFailed;
  std::exception_ptr otherFailed;
  const std::thread::id caller = std::this_thread::get_id();
  const std::function<void()> work = [&] {
    if (std::this_thread::get_id() == caller) {
      try {
        mine();
      } catch (...) {
        mineFailed = std::current_exception();
      }
    }
    if (!taken.exchange(true)) {
      try {
        other();
      } catch (...) {
        otherFailed = std::current_exception();
      }
    }
  };
  if (ThreadCount() <= 1) {
    work();
  } else {
    Pool::Get().Run(1, work);
  }
  if (mineFailed) {
    std::rethrow_exception(mineFailed);
  }
  if (otherFailed) {
    std::rethrow_exception(otherFailed);
  }
}

int FreeThreads() {
  const int threads = ThreadCount();
  return threads <= 1 ? 1 : static_cast<int>(Pool::Get().Free(threads));
}

int64_t BlockCount(int64_t items, int64_t grain, int64_t maxBlocks) {
  if (items <= 0 || grain <= 0) {
    return 1;
  }
  return std::clamp<int64_t>((items + grain - 1) / grain, 1, std::max<int64_t>(maxBlocks, 1));
}

}  // namespace raster
