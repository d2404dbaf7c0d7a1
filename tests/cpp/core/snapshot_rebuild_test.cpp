// When the background rebuild starts, how its passes account for written
// items, what a failed build or a refused thread leaves behind, and the
// readers' `ensure_csr`.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/snapshot/delta_ops.h"
#include "core/snapshot/rebuild.h"
#include "core/store/adj_entry.h"
#include "core/store/keys.h"
#include "core/threads/worker_pool.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

using Mode = testing::StarterProbe::Mode;

template <class Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class RebuildTest : public testing::SnapshotDb {
 protected:
  void use(Mode mode) { probe_.install(state(), mode); }
  // One transaction creating `n` nodes, published with count n.
  void add_nodes(int n) {
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      for (int i = 0; i < n; ++i)
        d.new_nodes.push_back(DADAVID_TRY(insert_node(s(), t, {}, json::Value::empty_object())));
      return n;
    });
  }
  // An out_adj value of the wrong length under a real node: builds fail.
  void corrupt_adjacency() {
    NodeId n = add_node();
    put_raw(s().out_adj, node_key(n), "short");
  }
  testing::StarterProbe probe_;
};

TEST_F(RebuildTest, TheThousandthWrittenItemStartsOneThread) {
  use(Mode::Hold);
  for (int i = 0; i < 999; ++i) note(1);
  EXPECT_EQ(probe_.starts(), 0);
  note(1);
  EXPECT_EQ(probe_.starts(), 1);
  EXPECT_TRUE(state().rebuild_running.load());
  EXPECT_EQ(state().writes_at_rebuild_start.load(), 1000u);
  for (int i = 0; i < 3000; ++i) note(1);  // claimed: no second thread
  EXPECT_EQ(probe_.starts(), 1);
}

// A batch of 5000 starts one thread; it runs a second pass only when 1000
// more items were written meanwhile.
TEST_F(RebuildTest, APassRepeatsOnlyWhileAThousandMoreArrived) {
  struct Case {
    int extra;
    uint64_t pending_after;
  } cases[] = {{999, 999}, {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    TearDown();
    SetUp();
    testing::StarterProbe probe;
    probe.install(state(), Mode::Hold);
    note(5000);
    for (int i = 0; i < c.extra; ++i) note(1);
    EXPECT_EQ(probe.starts(), 1);
    probe.run_held();
    EXPECT_EQ(state().pending_writes.load(), c.pending_after);
    EXPECT_EQ(state().writes_at_rebuild_start.load(), 0u);
    EXPECT_FALSE(state().rebuild_running.load());
    EXPECT_EQ(state().csr_generation.load(), state().write_generation.load());
    EXPECT_EQ(probe.starts(), 1);
  }
}

TEST_F(RebuildTest, AFailedBuildKeepsTheCountAndTheOldSnapshot) {
  use(Mode::Hold);
  corrupt_adjacency();
  const SnapshotPtr before = load_snapshot(*handle_);
  note(999);
  probe_.run_held();
  EXPECT_EQ(state().pending_writes.load(), 1000u);
  EXPECT_EQ(state().writes_at_rebuild_start.load(), 0u);
  EXPECT_FALSE(state().rebuild_running.load());
  EXPECT_TRUE(pending_needs_full_rebuild(state()));
  EXPECT_EQ(load_snapshot(*handle_), before);
  EXPECT_EQ(state().csr_generation.load(), 0u);
  note(1);  // still at the threshold: a new thread
  EXPECT_EQ(probe_.starts(), 2);
}

// The operating system refusing the thread must not turn a committed write
// into a failure; the claim is dropped and a reader rebuilds.
TEST_F(RebuildTest, ARefusedThreadLeavesTheWriteCommittedAndTheClaimFree) {
  use(Mode::Refuse);
  add_nodes(1000);
  EXPECT_EQ(probe_.starts(), 1);
  EXPECT_FALSE(state().rebuild_running.load());
  EXPECT_EQ(state().writes_at_rebuild_start.load(), 0u);
  EXPECT_EQ(state().pending_writes.load(), 1000u);
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  EXPECT_EQ(load_snapshot(*handle_)->node_count(), 1000u);
  note(1);
  EXPECT_EQ(probe_.starts(), 2);
}

TEST_F(RebuildTest, TheBackgroundThreadPublishesACurrentSnapshot) {
  use(Mode::Real);
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  add_nodes(5000);
  EXPECT_EQ(probe_.starts(), 1);
  ASSERT_TRUE(eventually([&] { return !state().rebuild_running.load(); }));
  const SnapshotPtr snap = load_snapshot(*handle_);
  EXPECT_EQ(snap->node_count(), 5002u);
  EXPECT_EQ(snap->entry_count(), 1u);
  EXPECT_FALSE(snap->out_weights.has_value());
  EXPECT_EQ(state().csr_generation.load(), state().write_generation.load());
  EXPECT_EQ(state().pending_writes.load(), 0u);
}

// glibc may hand a thread a cached stack of up to four times the asked
// size, so the test shrinks the process default to show that the size is
// asked for rather than inherited.
TEST(RebuildThreadTest, RunsDetachedOnAWorkerWithItsOwnStackSize) {
  pthread_attr_t saved, small;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 256 << 10);
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  std::promise<std::pair<size_t, int>> seen;
  ASSERT_TRUE(start_detached_thread([&] {
    pthread_attr_t attr;
    size_t size = 0;
    int detach = -1;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_getdetachstate(&attr, &detach);
      pthread_attr_destroy(&attr);
    }
    seen.set_value({size, detach});
  }));
  auto [size, detach] = seen.get_future().get();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&saved);
  EXPECT_GE(size, kWorkerStackBytes);
  EXPECT_EQ(detach, PTHREAD_CREATE_DETACHED);
}

// Releasing the handle stops a running rebuild between two phases and
// waits for it, so the environment is closed and the directory can be
// opened again the moment the release returns; nothing is published.
TEST_F(RebuildTest, ReleasingTheHandleStopsARunningRebuildAndWaitsForIt) {
  use(Mode::Real);
  add_node();
  std::weak_ptr<GraphStorage> storage = handle_->storage;
  std::shared_ptr<SnapshotState> kept = handle_->snapshot;
  std::unique_lock build(kept->build_lock);  // the pass waits inside, between phases
  note(1000);
  // The thread holds the storage once it is inside its pass.
  ASSERT_TRUE(eventually([&] { return storage.use_count() == 2; }));
  auto released = std::async(std::launch::async, [&] { handle_.reset(); });
  EXPECT_EQ(released.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  build.unlock();
  released.get();
  EXPECT_TRUE(storage.expired());
  EXPECT_EQ(kept->csr_generation.load(), 0u);
  EXPECT_FALSE(kept->rebuild_running.load());
  auto reopened = open_graph(dir_);
  ASSERT_TRUE(reopened.ok()) << reopened.error().message();
  handle_ = *reopened;
}

// A thread that has not begun when the handle is released holds nothing of
// it, and does nothing once it runs.
TEST_F(RebuildTest, ARebuildThreadStartedLateFindsTheHandleGone) {
  use(Mode::Hold);
  add_node();
  note(1000);
  ASSERT_EQ(probe_.starts(), 1);
  std::weak_ptr<GraphStorage> storage = handle_->storage;
  std::shared_ptr<SnapshotState> kept = handle_->snapshot;
  handle_.reset();
  EXPECT_TRUE(storage.expired());
  auto reopened = open_graph(dir_);
  ASSERT_TRUE(reopened.ok()) << reopened.error().message();
  handle_ = *reopened;
  probe_.run_held();
  EXPECT_EQ(kept->csr_generation.load(), 0u);
}

TEST_F(RebuildTest, EnsureCsrBuildsOnFirstNeedAndAfterWritesOnly) {
  use(Mode::Hold);
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  handle_.reset();
  handle_ = open_graph(dir_).value();
  // A handle over existing data starts empty and stale.
  EXPECT_EQ(load_snapshot(*handle_)->node_count(), 0u);
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  const SnapshotPtr first = load_snapshot(*handle_);
  EXPECT_EQ(first->node_count(), 2u);
  EXPECT_EQ(first->entry_count(), 1u);
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  EXPECT_EQ(load_snapshot(*handle_), first);  // current: nothing rebuilt

  use(Mode::Hold);
  NodeId c = add_node();
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  EXPECT_EQ(load_snapshot(*handle_)->node_count(), 3u);
  EXPECT_EQ(first->node_count(), 2u);  // a held snapshot never changes
  // The delta stays for the matrices.
  std::lock_guard lock(state().delta_lock);
  EXPECT_EQ(state().delta.new_nodes, std::vector<NodeId>{c});
}

TEST_F(RebuildTest, EnsureCsrReturnsABuildFailureAndFlagsNothing) {
  use(Mode::Hold);
  corrupt_adjacency();
  const SnapshotPtr before = load_snapshot(*handle_);
  clear_pending_delta(state());
  auto r = ensure_csr(*handle_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "corrupt storage: AdjEntry value is not exactly 20 bytes");
  EXPECT_FALSE(pending_needs_full_rebuild(state()));
  EXPECT_EQ(load_snapshot(*handle_), before);
}

// A synchronous rebuild clears the claim and the count; the thread that was
// claimed before finishes its pass without undoing that.
TEST_F(RebuildTest, ASynchronousRebuildResetsTheCountAndTheClaim) {
  use(Mode::Hold);
  add_node();
  note(1500);
  EXPECT_TRUE(state().rebuild_running.load());
  ASSERT_TRUE(rebuild_snapshot_locked(*handle_).ok());
  EXPECT_EQ(state().pending_writes.load(), 0u);
  EXPECT_FALSE(state().rebuild_running.load());
  EXPECT_EQ(state().csr_generation.load(), state().write_generation.load());
  note(10);
  probe_.run_held();
  EXPECT_EQ(state().pending_writes.load(), 10u);
  EXPECT_FALSE(state().rebuild_running.load());
}

}  // namespace
}  // namespace dadavid::core
