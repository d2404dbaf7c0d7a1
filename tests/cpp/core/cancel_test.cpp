// The commit point of the cancellation hook: a stop is taken up to a
// commit, the hook is never asked past it, and work of several commits
// asks again before each further one; through a relay too.
#include <gtest/gtest.h>

#include <thread>

#include "base/cancel.h"
#include "base/commit_point.h"

namespace dadavid {
namespace {

// A hook whose answer the test sets, counting how often it is asked.
struct FakeHook {
  bool stop = false;
  int asked = 0;
  static bool requested(void* self) {
    auto* h = static_cast<FakeHook*>(self);
    ++h->asked;
    return h->stop;
  }
  CancelHook hook() { return CancelHook{&requested, this}; }
};

TEST(CancelCommitPoint, AStopUpToTheCommitIsTakenThere) {
  FakeHook fake;
  CancelScope scope(fake.hook());
  EXPECT_FALSE(cancel_requested());
  fake.stop = true;
  // Asked now, whatever the poll interval: the last chance is not skipped.
  EXPECT_TRUE(stop_before_commit());
  EXPECT_TRUE(cancel_was_requested());
  EXPECT_TRUE(cancel_requested());
}

TEST(CancelCommitPoint, PastTheCommitTheHookIsNotAskedUntilTheWorkOpensAgain) {
  FakeHook fake;
  CancelScope scope(fake.hook());
  EXPECT_FALSE(stop_before_commit());
  EXPECT_TRUE(cancel_settled());
  fake.stop = true;
  const int asked = fake.asked;
  EXPECT_FALSE(cancel_requested());
  EXPECT_FALSE(cancel_requested_now());
  // A second commit of the same work (the other side of a UNION) goes on.
  EXPECT_FALSE(stop_before_commit());
  EXPECT_EQ(fake.asked, asked);
  // The next statement of a text asks again, and stops before it.
  EXPECT_TRUE(stop_between_commits());
  EXPECT_FALSE(cancel_settled());
}

TEST(CancelCommitPoint, WithoutAHookNothingStops) {
  EXPECT_FALSE(stop_before_commit());
  EXPECT_FALSE(cancel_settled());
  EXPECT_FALSE(stop_between_commits());
}

// Work on another thread reads the owner's answers through a relay; the
// owner polls while it waits, as the large-stack thread's caller does.
TEST(CancelCommitPoint, ARelayedScopeSettlesTheOwnerToo) {
  FakeHook fake;
  CancelScope owner(fake.hook());
  CancelRelay relay;
  bool settled_stop = true, reopened_stop = false;
  std::thread worker([&] {
    CancelScope scope(relay.hook());
    settled_stop = stop_before_commit();
  });
  worker.join();
  EXPECT_FALSE(settled_stop);
  fake.stop = true;
  const int asked = fake.asked;
  relay.poll();  // past the worker's commit: the owner's hook is not asked
  EXPECT_EQ(fake.asked, asked);
  EXPECT_FALSE(relay.requested());
  std::thread again([&] {
    CancelScope scope(relay.hook());
    (void)stop_before_commit();  // settles this scope and the relay
    cancel_reopen();             // the next statement opens both again
    reopened_stop = cancel_requested_now();
  });
  again.join();
  EXPECT_FALSE(reopened_stop);  // the owner has not polled since
  relay.poll();
  EXPECT_GT(fake.asked, asked);
  EXPECT_TRUE(relay.requested());
}

// A stop the owner learnt of before the worker's commit wins over it.
TEST(CancelCommitPoint, ARelayedStopBeforeTheCommitStopsIt) {
  FakeHook fake{true};
  CancelScope owner(fake.hook());
  CancelRelay relay;
  relay.poll();
  bool stopped = false;
  std::thread worker([&] {
    CancelScope scope(relay.hook());
    stopped = stop_before_commit();
  });
  worker.join();
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace dadavid
