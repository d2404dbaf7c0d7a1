// Publishing a committed write: the generation, the pending delta and the
// property-column notes, and what a write never waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>

#include "core/columns/property_columns_cache.h"
#include "core/snapshot/delta_ops.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

// Fixture for publishing against a fresh database whose generation starts at 1 and whose pending
// count starts at 0, so expected generations below are 1 plus the published counts.
class PublishTest : public testing::SnapshotDb {
 protected:
  void SetUp() override {
    SnapshotDb::SetUp();
    // Hold counts thread starts without running the rebuild, so no background pass can reset the
    // pending count while a test reads it.
    probe_.install(state(), testing::StarterProbe::Mode::Hold);
    // Both caches as after a first build, so that noted ids are collected.
    for (PropertyColumnsCache* c : {handle_->node_columns.get(), handle_->edge_columns.get()}) {
      std::unique_lock lock(c->current_lock());
      c->take_pending();
    }
  }
  // Draining empties the cache's notes, so a second call reports only what was published in
  // between. The exclusive lock must be held around `take_pending`.
  static PropertyColumnsCache::TakenChanges take(PropertyColumnsCache& c) {
    std::unique_lock lock(c.current_lock());
    return c.take_pending();
  }
  // Returns a copy made under `delta_lock`, so tests can inspect it unlocked and later writes do
  // not alter it.
  PendingDelta delta() {
    std::lock_guard lock(state().delta_lock);
    return state().delta;
  }
  testing::StarterProbe probe_;
};

WriteDelta sample_delta() {
  WriteDelta d;
  d.new_nodes = {4, 5};
  d.changed_nodes = {1};
  d.added_edges = {{4, 5}};
  d.new_edges = {9};
  d.changed_edges = {2, 3};
  return d;
}

TEST_F(PublishTest, RecordsTheWriteEverywhereInOrder) {
  // The count is passed separately from the delta: 3 node ids plus 3 edge ids give 6, with the
  // added pair not counted on top. The generation moves from 1 to 7.
  publish_write(*handle_, sample_delta(), 6);
  EXPECT_EQ(state().write_generation.load(), 7u);
  EXPECT_EQ(state().pending_writes.load(), 6u);
  PendingDelta d = delta();
  EXPECT_EQ(d.new_nodes, (std::vector<NodeId>{4, 5}));
  EXPECT_EQ(d.added_edges, (std::vector<NodePair>{{4, 5}}));
  EXPECT_FALSE(d.needs_full_rebuild);
  // New ids first, then changed ones.
  EXPECT_EQ(take(*handle_->node_columns).ids, (std::vector<uint64_t>{4, 5, 1}));
  EXPECT_EQ(take(*handle_->edge_columns).ids, (std::vector<uint64_t>{9, 2, 3}));
}

TEST_F(PublishTest, DeletionsInvalidateTheColumnCachesTheyConcern) {
  struct Case {
    const char* name;
    bool full_rebuild;
    bool removed_edge;
    bool nodes_invalid, edges_invalid;
  } cases[] = {
      {"node deletion", true, false, true, true},
      {"edge deletion", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDelta d = sample_delta();
    d.needs_full_rebuild = c.full_rebuild;
    if (c.removed_edge) d.removed_edges = {{1, 2}};
    publish_write(*handle_, d, 1);
    auto nodes = take(*handle_->node_columns), edges = take(*handle_->edge_columns);
    EXPECT_EQ(nodes.invalidate_all, c.nodes_invalid);
    EXPECT_EQ(edges.invalidate_all, c.edges_invalid);
    // The sample delta names both node and edge ids, so an empty list here means that invalidation
    // replaced the ids.
    EXPECT_EQ(nodes.ids.empty(), c.nodes_invalid);
    EXPECT_EQ(edges.ids.empty(), c.edges_invalid);
    EXPECT_EQ(delta().needs_full_rebuild, c.full_rebuild);
    // Keeps the first case's full-rebuild flag out of the second case, which expects false.
    clear_pending_delta(state());
  }
}

TEST_F(PublishTest, AZeroCountLeavesGenerationAndCountAlone) {
  publish_write(*handle_, WriteDelta{}, 0);
  EXPECT_EQ(state().write_generation.load(), 1u);
  EXPECT_EQ(state().pending_writes.load(), 0u);
  EXPECT_TRUE(delta().empty());
}

TEST_F(PublishTest, DeltaKeepsCommitOrderAcrossWrites) {
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  EdgeId e = add_edge(b, a);
  delete_edge(e);
  PendingDelta d = delta();
  EXPECT_EQ(d.new_nodes, (std::vector<NodeId>{a, b}));
  // Deleting the second edge leaves its pair in the added list; it is recorded again as removed.
  EXPECT_EQ(d.added_edges, (std::vector<NodePair>{{a, b}, {b, a}}));
  EXPECT_EQ(d.removed_edges, (std::vector<NodePair>{{b, a}}));
  delete_node(a);
  EXPECT_TRUE(delta().needs_full_rebuild);
  // Six commits of one item each: 1 + 6 = 7.
  EXPECT_EQ(state().write_generation.load(), 7u);
}

// The writer's side needs neither the build lock nor the matrices lock: a
// write publishes while another thread holds both.
TEST_F(PublishTest, WritersDoNotWaitForBuildOrMatricesLocks) {
  std::unique_lock build(state().build_lock);
  std::unique_lock slot(handle_->matrices->lock);
  auto writer = std::async(std::launch::async, [&] {
    // Passes the threshold of 1000, so the thread start is also exercised under both locks.
    for (int i = 0; i < 1200; ++i) note(1);
    add_node();
  });
  // The time limit turns a blocked writer into a failed expectation; both locks are released
  // before the final wait so that it can still finish.
  const bool finished = writer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  slot.unlock();
  build.unlock();
  writer.wait();
  EXPECT_TRUE(finished);
  EXPECT_EQ(state().pending_writes.load(), 1201u);
  EXPECT_EQ(probe_.starts(), 1);
}

}  // namespace
}  // namespace dadavid::core
