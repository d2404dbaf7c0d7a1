// The large-stack thread and the query instant.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "cypher/entry/parse_thread.h"
#include "cypher/value/query_instant.h"

namespace dadavid::cypher {
namespace {

size_t current_stack_size() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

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
  auto r = run_with_large_stack([&] { ran = true; }, size_t{1} << 62);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error().kind, ThreadRunError::Kind::Spawn);
  const std::string text = parse_thread_failure_text(r.error());
  EXPECT_EQ(text.rfind("failed to spawn parse thread: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("failed to spawn parse thread: ").size());
  EXPECT_EQ(execution_thread_failure_text(r.error()).rfind("failed to spawn execution thread: ", 0),
            0u);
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
      EXPECT_GE(*query_instant(), *first);
    }
    EXPECT_EQ(query_instant(), first);
    // Another thread has no instant of its own.
    bool other_has_one = true;
    std::thread([&] { other_has_one = query_instant().has_value(); }).join();
    EXPECT_FALSE(other_has_one);
  }
  EXPECT_FALSE(query_instant());
}

}  // namespace
}  // namespace dadavid::cypher
