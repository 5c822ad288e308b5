// The one way the stages use threads: ParallelFor runs numbered tasks on a
// few threads and returns when all are done. Work is split into tasks by the
// caller in a way that does not depend on the thread count, so the results
// are the same bytes whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>

namespace raster {

// The threads a stage may use: the environment's FERRO_THREADS when it is a
// positive whole number (at most 256), else the processors this process may
// run on (std::thread::hardware_concurrency, bounded by the CPU affinity),
// at least 1. Read once.
int ThreadCount();

// Sets the thread count for the rest of the process (tests and benches); 0
// goes back to the default above.
void SetThreadCount(int threads);

// Runs task(0) … task(count − 1), each exactly once, on up to ThreadCount()
// threads, the caller's among them, and returns when all have ended. The
// first exception a task throws (by task number) is rethrown here once all
// have ended; later tasks still run. With one thread, or one task, the tasks
// run in order on the caller's thread, and so do they in a child of fork().
// Calls may be made from within a task or from several threads at once: each
// takes the threads that are free, and runs on its caller alone when none is.
void ParallelFor(int64_t count, const std::function<void(int64_t)>& task);

// The threads a ParallelFor call made now could run on, the caller's among
// them: ThreadCount() less the helpers at work for calls running already, at
// least 1. Only an estimate once made (other calls may take them); for sizing
// work whose results do not depend on it.
int FreeThreads();

// Runs `mine` on the calling thread and `other` beside it on another one, or
// on the caller after `mine` when no thread takes it first; returns when both
// have ended, rethrowing an exception of `mine`, else of `other`.
void RunBeside(const std::function<void()>& mine, const std::function<void()>& other);

// The number of blocks of about `grain` items that `items` is cut into for
// ParallelFor: at least 1, at most `maxBlocks`, never depending on the thread
// count. Block b covers [items × b / blocks, items × (b + 1) / blocks).
int64_t BlockCount(int64_t items, int64_t grain, int64_t maxBlocks = 256);

// The first item of block `b` of `blocks` over `items` items, exactly
// items × b / blocks rounded down, without overflow for blocks up to 2^31.
inline int64_t BlockStart(int64_t items, int64_t blocks, int64_t b) {
  return items / blocks * b + items % blocks * b / blocks;
}

}  // namespace raster
