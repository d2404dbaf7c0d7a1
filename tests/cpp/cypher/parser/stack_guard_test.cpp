// The stack guard: nested calls far deeper than the thread's stack run on
// fresh segments, and an exception thrown on a segment reaches the caller.
#include "cypher/parser/stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <stdexcept>

namespace dadavid::cypher {
namespace {

// Recurses `depth` levels through the guard, 8 KiB of stack per level, and
// throws at the bottom when asked to.
int descend(StackGuard& guard, int depth, bool throw_at_bottom) {
  volatile char frame[8192];
  std::memset(const_cast<char*>(frame), depth & 0xff, sizeof frame);
  if (depth == 0) {
    if (throw_at_bottom) throw std::runtime_error("bottom");
    return frame[0];
  }
  int result = -1;
  bool ran = guard.run([&] { result = descend(guard, depth - 1, throw_at_bottom) + 1; });
  return ran ? result : -1;
}

struct Outcome {
  int value = -1;
  bool caught = false;
};

// Runs on a thread with a 256 KiB stack, so 200 levels (1.6 MiB) must hop.
Outcome on_small_stack(bool throw_at_bottom) {
  struct Args {
    bool throw_at_bottom;
    Outcome out;
  } args{throw_at_bottom, {}};
  auto body = [](void* p) -> void* {
    auto* a = static_cast<Args*>(p);
    StackGuard guard;
    try {
      a->out.value = descend(guard, 200, a->throw_at_bottom);
    } catch (const std::runtime_error&) {
      a->out.caught = true;
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  EXPECT_EQ(pthread_create(&t, &attr, body, &args), 0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
  return args.out;
}

TEST(StackGuard, DeepNestingRunsOnFreshSegments) {
  Outcome o = on_small_stack(false);
  EXPECT_FALSE(o.caught);
  EXPECT_EQ(o.value, 200);  // the bottom frame holds 0, each level adds 1
}

TEST(StackGuard, AnExceptionOnASegmentReachesTheCaller) {
  Outcome o = on_small_stack(true);
  EXPECT_TRUE(o.caught);
}

}  // namespace
}  // namespace dadavid::cypher
