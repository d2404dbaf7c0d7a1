// The large-stack threads, their pool, and the query instant.
#include <gtest/gtest.h>
#include <pthread.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cypher/entry/parse_thread.h"
#include "cypher/value/query_instant.h"

namespace dadavid::cypher {
namespace {

// Asks the system for the stack size of the thread that calls it, so it has to run inside the job.
// It gives 0 when the attributes can't be read, which then fails the size comparison.
size_t current_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  // pthread_getattr_np may allocate inside the attribute object, so it is destroyed once the size
  // is read.
  pthread_attr_destroy(&attr);
  return size;
}

// The job writes to locals of the test by reference. Reading them afterwards without a lock is
// right because run_with_large_stack returns after the job has ended.
TEST(LargeStackThread, RunsTheWorkOnALargeStackAndWaits) {
  size_t seen = 0;
  std::thread::id where;
  auto r = run_with_large_stack([&] {
    seen = current_stack_size();
    where = std::this_thread::get_id();
  });
  ASSERT_TRUE(r.ok());
  EXPECT_GE(seen, kLargeStackBytes);
  EXPECT_NE(where, std::this_thread::get_id());
}

// The exception must not leave the worker thread, where it would end the process; it comes back as
// an error of kind Panicked. The two text functions word the same error for parsing and for
// execution.
TEST(LargeStackThread, AnEscapingExceptionIsAPanic) {
  auto r = run_with_large_stack([] { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ThreadRunError::Kind::Panicked);
  EXPECT_EQ(parse_thread_failure_text(r.error()), "parse thread panicked");
  EXPECT_EQ(execution_thread_failure_text(r.error()), "execution thread panicked");
}

TEST(LargeStackThread, AThreadThatCannotStartIsReported) {
  bool ran = false;
  // No system grants a stack of nearly the whole address space.
  StackThreadPool impossible({size_t{1} << 62, 4, std::chrono::seconds(1)});
  auto r = run_with_large_stack([&] { ran = true; }, impossible);
  ASSERT_FALSE(r.ok());
  // The job is not run on the caller's own stack as a fallback.
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error().kind, ThreadRunError::Kind::Spawn);
  const std::string text = parse_thread_failure_text(r.error());
  // rfind with position 0 tests for a prefix. The system's reason after it can vary, so the next
  // check asks just that there is one.
  EXPECT_EQ(text.rfind("failed to spawn parse thread: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("failed to spawn parse thread: ").size());
  EXPECT_EQ(execution_thread_failure_text(r.error()).rfind("failed to spawn execution thread: ", 0),
            0u);
  // A failed start does not count as a started thread.
  EXPECT_EQ(impossible.threads_started(), 0u);
}

// Options for tests that need no large stack: 1 MiB a thread, and by default an idle timeout of 30
// seconds, long enough that a thread is not expected to expire between two jobs of a test.
StackThreadPool::Options small_pool(size_t max_idle = 2,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return {size_t{1} << 20, max_idle, timeout};
}

TEST(StackThreadPool, SequentialJobsReuseOneThread) {
  StackThreadPool pool(small_pool());
  std::vector<std::thread::id> where;
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(
        run_with_large_stack([&] { where.push_back(std::this_thread::get_id()); }, pool).ok());
  // Twenty jobs, one start: each job finds the thread of the job before it idle.
  EXPECT_EQ(pool.threads_started(), 1u);
  EXPECT_EQ(std::set<std::thread::id>(where.begin(), where.end()).size(), 1u);
  // This is read right after the last call returns, so the thread must count as idle by the time
  // its caller goes on.
  EXPECT_EQ(pool.idle_threads(), 1u);
}

TEST(StackThreadPool, ResultsAndExceptionsComeBack) {
  StackThreadPool pool(small_pool());
  // A unique_ptr can't be copied, so the result has to be moved out of the worker. Below, the
  // first star opens the result and the second the pointer.
  auto value = call_with_large_stack([] { return std::make_unique<std::string>("parsed"); }, pool);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(**value, "parsed");

  auto thrown =
      call_with_large_stack([]() -> int { throw std::invalid_argument("bad input"); }, pool);
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().kind, ThreadRunError::Kind::Panicked);
  ASSERT_TRUE(thrown.error().panic);
  try {
    // Rethrowing on the calling thread shows that the original type and message survive, not just
    // the fact of a failure.
    std::rethrow_exception(thrown.error().panic);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad input");
  }
  // The thread that caught it is still good for the next job.
  EXPECT_TRUE(call_with_large_stack([] { return 1; }, pool).ok());
  EXPECT_EQ(pool.threads_started(), 1u);
}

TEST(StackThreadPool, BusyThreadsNeverMakeACallerWait) {
  // Eight callers at once, each job also running one on the same pool from
  // inside: every job gets a thread, and no more than two stay idle.
  StackThreadPool pool(small_pool(2));
  std::atomic<int> inner_runs{0};
  // Each outer job waits here for the other seven. A pool that ran fewer than eight jobs at once
  // would leave them waiting for good.
  std::latch all_inside(8);
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      auto r = run_with_large_stack(
          [&] {
            all_inside.arrive_and_wait();  // eight jobs run at the same time
            // The outer job holds its thread while it waits for the inner one, so queuing the
            // inner job behind busy threads could deadlock.
            auto inner = run_with_large_stack([&] { inner_runs.fetch_add(1); }, pool);
            EXPECT_TRUE(inner.ok());
          },
          pool);
      EXPECT_TRUE(r.ok());
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(inner_runs.load(), 8);
  // When the first inner job is submitted, all eight threads are held by outer jobs, so it needs a
  // ninth. Later inner jobs may reuse that one, hence a lower bound.
  EXPECT_GE(pool.threads_started(), 9u);
  EXPECT_LE(pool.idle_threads(), 2u);
}

TEST(StackThreadPool, IdleThreadsExitAfterTheTimeout) {
  StackThreadPool pool(small_pool(2, std::chrono::milliseconds(20)));
  ASSERT_TRUE(run_with_large_stack([] {}, pool).ok());
  // Polls for up to five seconds instead of sleeping once for the 20 ms timeout, so a slow machine
  // does not fail the test and a fast one does not wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pool.idle_threads() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.idle_threads(), 0u);
  // A later job starts a new thread.
  ASSERT_TRUE(run_with_large_stack([] {}, pool).ok());
  // One start for the first job and one for the job after the idle thread had exited.
  EXPECT_EQ(pool.threads_started(), 2u);
}

TEST(StackThreadPool, TheChildOfAForkStartsItsOwnThreads) {
  // The parent's idle thread does not exist in the child; a job there must
  // not be handed to it.
  ASSERT_TRUE(run_with_large_stack([] {}).ok());
  // The job above leaves the default pool a thread to keep idle. Fork copies the pool's memory
  // but, of the threads, just the calling one.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);  // a hang ends the child with a signal
    int seen = 0;
    auto r = run_with_large_stack([&] { seen = 1; });
    // The child reports through its exit status, since the parent does not see checks made there.
    // _exit skips the exit handlers and buffers copied from the parent.
    _exit(r.ok() && seen == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(QueryInstant, ScopesFixAndRestoreTheInstant) {
  EXPECT_FALSE(query_instant());
  {
    QueryInstantScope outer;
    const auto first = query_instant();
    ASSERT_TRUE(first);
    EXPECT_EQ(query_instant_or_now(), *first);
    {
      QueryInstantScope inner;
      ASSERT_TRUE(query_instant());
      // The clock need not advance between the two scopes, so an equal instant is accepted.
      EXPECT_GE(*query_instant(), *first);
    }
    // Leaving the inner scope brings back the outer instant, not an empty one.
    EXPECT_EQ(query_instant(), first);
    // Another thread has no instant of its own.
    bool other_has_one = true;
    // The flag starts as true so that the thread has to clear it, and the join makes the read
    // below safe from a race.
    std::thread([&] { other_has_one = query_instant().has_value(); }).join();
    EXPECT_FALSE(other_has_one);
  }
  EXPECT_FALSE(query_instant());
}

}  // namespace
}  // namespace dadavid::cypher
