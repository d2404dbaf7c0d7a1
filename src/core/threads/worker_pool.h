// The process's worker threads: started before the work that uses them,
// and reused by all of it.
//
// A thread started inside a statement can end the process when memory is
// short: its thread-local storage is allocated at its first access, and
// the OpenMP runtime allocates its state at its first parallel region,
// both without a way to fail (base/thread_storage.h). So the workers are
// started between statements (when a database is opened, when the thread
// count is set), each preparing its storage as it starts, and every piece
// of parallel work (the graph kernels, path counting, the export's batches,
// COPY's read-ahead, the vector index build, the backup's copy) borrows
// idle workers. Work never starts a thread: a share that finds no idle
// worker runs on the calling thread, so a busy or small pool makes work
// slower, never wrong, and two statements never wait for each other's
// workers.
//
// Two pools: the workers, and the background worker that rebuilds the
// snapshots after writes (a statement thread with its own thread team, at
// a low priority). Neither shrinks. Neither is destroyed (their threads
// sleep until the process ends), and both are emptied in the child of a
// fork, where their threads do not exist; the child's next statement grows
// them again (core/threads/engine_threads.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "base/thread_storage.h"

namespace dadavid::core {

inline constexpr size_t kMaxWorkers = 64;
// Each worker's stack, fixed: the default follows the process's stack
// limit, which may be unlimited.
inline constexpr size_t kWorkerStackBytes = size_t{8} << 20;

class WorkerPool {
 public:
  struct Worker;
  struct State;

  // What its threads are for: how they prepare as they start, and the nice
  // value they run at.
  struct Options {
    ThreadRole role = ThreadRole::Worker;
    int nice = 0;
    // The size a pool that was never grown takes at its first use; 0: the
    // default thread count.
    size_t first_use_size = 0;
  };

  // The process's workers.
  static WorkerPool& process();
  // The process's background worker.
  static WorkerPool& background();

  // Starts workers until `count` run (at most kMaxWorkers) and each has
  // prepared its thread storage; stops early when the address space has no
  // room for one more or the system refuses a thread. The number running.
  size_t grow_to(size_t count);
  // The number of workers started so far.
  size_t size() const;
  // Whether `grow_to` ever ran in this process; also true in a fork's child
  // (which must grow the pool between statements, not at its first use).
  bool started() const;

  // Idle workers, the holder's until the lease ends.
  class Lease {
   public:
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Waits for every job it started, then gives the workers back.
    ~Lease();

    size_t size() const { return count_; }
    // Runs fn(ctx) on the lease's worker i; returns at once. What escapes
    // fn is kept for failure(i). One job per worker at a time.
    void start(size_t i, void (*fn)(void*), void* ctx);
    // Waits for every started job; with `poll`, calls poll(poll_ctx) about
    // every `poll_every_ms` while it waits.
    void wait_all(void (*poll)(void*) = nullptr, void* poll_ctx = nullptr,
                  unsigned poll_every_ms = 2);
    // What escaped worker i's last job, once waited for.
    std::exception_ptr failure(size_t i) const { return jobs_[i].failure; }

    // What a worker runs, and whom it tells when done: a lease, or nobody
    // (a detached job, which owns itself).
    struct Job {
      void (*fn)(void*) = nullptr;
      void* ctx = nullptr;
      std::exception_ptr failure;
      Lease* lease = nullptr;
    };
    void finished() noexcept;

   private:
    friend class WorkerPool;
    Lease(WorkerPool& pool, size_t wanted);

    WorkerPool& pool_;
    Worker* workers_[kMaxWorkers] = {};
    Job jobs_[kMaxWorkers];
    size_t count_ = 0;
    std::mutex m_;
    std::condition_variable done_;
    size_t running_ = 0;
  };

  // Up to `wanted` idle workers (none when all are busy). A pool that was
  // never grown (a program that does not start the engine's threads, such
  // as a test) is grown to the default size first.
  Lease take(size_t wanted) { return Lease(*this, wanted); }

  // Runs `body` on an idle worker without waiting for it; the worker goes
  // back to the pool when `body` returns. False, with `body` not run, when
  // no worker is idle. What escapes `body` is dropped.
  bool start_detached(std::function<void()> body);

  // The child of a fork: the workers do not exist there, and the pool's
  // lock may be held by a thread that does not either.
  void forget_after_fork();

 private:
  explicit WorkerPool(Options options);
  const Options options_;
  State* state_;
};

// Runs share(ctx, k) for every k in [0, count): k = 0 and the shares that
// find no idle worker on the calling thread, in order, the others on
// workers. Once every share has ended, the first exception in k order is
// rethrown on the calling thread. With `poll`, the calling thread calls
// poll(poll_ctx) while it waits for the workers.
using ShareFn = void (*)(void* ctx, uint32_t k);
void run_share_fn(uint32_t count, ShareFn share, void* ctx, void (*poll)(void*) = nullptr,
                  void* poll_ctx = nullptr);

// The same for a callable: work(k).
template <class Work>
void run_shares(uint32_t count, const Work& work, void (*poll)(void*) = nullptr,
                void* poll_ctx = nullptr) {
  run_share_fn(
      count, [](void* w, uint32_t k) { (*static_cast<const Work*>(w))(k); },
      const_cast<void*>(static_cast<const void*>(&work)), poll, poll_ctx);
}

// The pool's size when nothing chose one: the default thread count, at
// least 2 (a reading or writing helper beside the calling thread).
size_t default_worker_count();

}  // namespace dadavid::core
