// The worker pools: every share runs once whether workers are idle or not,
// failures come back in share order, a busy pool never makes a caller
// wait, workers are prepared before they take work, a detached job gives
// its worker back, and a fork's child runs its work without the parent's
// threads.
#include "core/threads/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread_storage.h"

namespace dadavid::core {
namespace {

// Counts how often each share ran and on which threads. Shares note themselves concurrently, hence
// the lock; the tests read the fields without it only after `run_shares` has returned.
struct Ran {
  std::mutex m;
  std::vector<int> times;
  std::set<std::thread::id> threads;

  explicit Ran(size_t n) : times(n, 0) {}
  void note(uint32_t k) {
    std::lock_guard l(m);
    ++times[k];
    threads.insert(std::this_thread::get_id());
  }
};

// Jobs that hold a worker until they are let go.
struct Hold {
  std::promise<void> release;
  // Must stay declared after `release`, since members are initialised in that order. It is shared
  // so that several workers can wait on the one release.
  std::shared_future<void> released = release.get_future().share();
  static void run(void* h) { static_cast<Hold*>(h)->released.wait(); }
};

TEST(WorkerPool, EveryShareRunsOnceWithAsManyWorkersAsAreIdle) {
  WorkerPool& pool = WorkerPool::process();
  // The pool belongs to the whole process and may already be larger from another test, so the
  // count returned can exceed the 3 asked for.
  const size_t workers = pool.grow_to(3);
  ASSERT_GE(workers, 3u);
  // One share, a few, and more than all threads together can take at once: with 3 workers the last
  // count is 7.
  for (uint32_t count : {1u, 3u, static_cast<uint32_t>(workers) + 4}) {
    Ran ran(count);
    run_shares(count, [&](uint32_t k) { ran.note(k); });
    EXPECT_EQ(ran.times, std::vector<int>(count, 1)) << count;
    // The calling thread works too, so 3 workers and 7 shares may show up to 4 threads, while 1
    // share shows just one.
    EXPECT_LE(ran.threads.size(), std::min<size_t>(count, workers + 1)) << count;
  }
}

TEST(WorkerPool, TheFirstFailureInShareOrderComesBackAfterEveryShareRan) {
  WorkerPool::process().grow_to(3);
  for (uint32_t count : {2u, 5u, 70u}) {
    Ran ran(count);
    try {
      run_shares(count, [&](uint32_t k) {
        ran.note(k);
        // With 2 shares both conditions name the same share; with 5, shares 1 and 4 throw, and
        // share 1 must win whichever fails first in time.
        if (k == 1 || k == count - 1) throw std::runtime_error("share " + std::to_string(k));
      });
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "share 1") << count;
    }
    EXPECT_EQ(ran.times, std::vector<int>(count, 1)) << count;
  }
}

TEST(WorkerPool, ABusyPoolRunsTheSharesOnTheCallingThread) {
  WorkerPool& pool = WorkerPool::process();
  const size_t workers = pool.grow_to(2);
  Hold hold;
  auto busy = pool.take(workers);
  ASSERT_EQ(busy.size(), workers);
  for (size_t i = 0; i < busy.size(); ++i) busy.start(i, Hold::run, &hold);
  // Every worker is held, so this take comes back empty at once instead of waiting for one.
  EXPECT_EQ(pool.take(1).size(), 0u);
  Ran ran(4);
  run_shares(4, [&](uint32_t k) { ran.note(k); });
  EXPECT_EQ(ran.times, std::vector<int>(4, 1));
  EXPECT_EQ(ran.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // Has to come before `wait_all`, which would otherwise wait forever for workers blocked on this
  // promise.
  hold.release.set_value();
  busy.wait_all();
  EXPECT_TRUE(busy.failure(0) == nullptr);
}

std::atomic<int> g_prepared{0};
ThreadRole g_last_role = ThreadRole::Statement;

void count_preparation(ThreadRole role) noexcept {
  g_last_role = role;
  g_prepared.fetch_add(1);
}

TEST(WorkerPool, NewWorkersArePreparedBeforeTheGrowthReturns) {
  WorkerPool& pool = WorkerPool::process();
  const size_t before = pool.grow_to(1);
  if (before + 2 > kMaxWorkers) GTEST_SKIP() << "the pool is full";
  set_thread_preparer(&count_preparation);
  // The counter is never reset, so the test compares the difference across the growth.
  const int counted = g_prepared.load();
  const size_t after = pool.grow_to(before + 2);
  // Cleared before the checks, so workers started by later tests are not counted.
  set_thread_preparer(nullptr);
  EXPECT_EQ(after, before + 2);
  EXPECT_EQ(g_prepared.load() - counted, 2);
  EXPECT_EQ(g_last_role, ThreadRole::Worker);
}

TEST(WorkerPool, ADetachedJobGivesItsWorkerBack) {
  WorkerPool& background = WorkerPool::background();
  ASSERT_EQ(background.grow_to(1), 1u);
  Hold hold;
  std::promise<std::thread::id> ran_on;
  ASSERT_TRUE(background.start_detached([&] {
    ran_on.set_value(std::this_thread::get_id());
    hold.released.wait();
  }));
  // Getting the id also proves that the job has started and occupies the worker before the next
  // one is offered.
  EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  // Its only worker is busy: the next job is refused, not queued.
  EXPECT_FALSE(background.start_detached([] {}));
  hold.release.set_value();
  std::promise<void> second;
  while (!background.start_detached([&] { second.set_value(); })) std::this_thread::yield();
  // The loop above retries because the worker becomes free only some time after the release. This
  // wait keeps `second` alive until the job has used it.
  second.get_future().get();
}

TEST(WorkerPool, AForksChildRunsItsWorkWithoutTheParentsWorkers) {
  WorkerPool::process().grow_to(3);
  // Only the calling thread exists in a forked child, so shares handed to the parent's workers
  // there would never run.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<int> times(5, 0);
    run_shares(5, [&](uint32_t k) { ++times[k]; });  // one thread: no lock
    const bool empty = WorkerPool::process().size() == 0;
    // `_exit` skips the exit handlers and the rest of the test run in the child; the verdict
    // travels to the parent as exit status 0 or 1.
    _exit(empty && times == std::vector<int>(5, 1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace dadavid::core
