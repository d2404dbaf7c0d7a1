// Writers, readers, matrices syncs and background rebuilds at once: no
// reader ever sees a half-built or inconsistent snapshot, and once writes
// stop every view converges on the stored graph. Meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <shared_mutex>
#include <thread>

#include "core/snapshot/matrices_sync.h"
#include "core/snapshot/rebuild.h"
#include "pair_matrices.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

constexpr int kWriters = 2;
constexpr int kCommitsPerWriter = 150;
constexpr int kPairsPerCommit = 10;

class SnapshotConcurrencyTest : public testing::SnapshotDb {
 protected:
  // Every commit adds pairs of nodes joined both ways, so in every state the
  // stored graph ever had, each node has exactly one edge out and one in.
  void write_pairs() {
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      for (int i = 0; i < kPairsPerCommit; ++i) {
        NodeId x = DADAVID_TRY(insert_node(s(), t, {}, json::Value::empty_object()));
        NodeId y = DADAVID_TRY(insert_node(s(), t, {}, json::Value::empty_object()));
        for (auto [a, b] : {std::pair{x, y}, std::pair{y, x}}) {
          d.new_edges.push_back(
              DADAVID_TRY(insert_edge(s(), t, a, b, "T", json::Value::empty_object())));
          d.added_edges.emplace_back(a, b);
        }
        d.new_nodes.insert(d.new_nodes.end(), {x, y});
      }
      return 4 * kPairsPerCommit;
    });
  }
};

// What every published snapshot must satisfy.
void check_snapshot(const CsrSnapshot& s) {
  const size_t n = s.node_count();
  ASSERT_EQ(s.out_offsets.size(), n + 1);
  ASSERT_EQ(s.in_offsets.size(), n + 1);
  ASSERT_EQ(s.entry_count(), n);
  ASSERT_EQ(s.in_sources.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(s.out_degree(i), 1u);
    ASSERT_EQ(s.in_degree(i), 1u);
    const uint32_t j = s.out_targets[s.out_offsets[i]];
    ASSERT_EQ(s.out_targets[s.out_offsets[j]], i);  // the partner points back
    ASSERT_EQ(s.in_sources[s.in_offsets[i]], j);
    ASSERT_EQ(s.id_to_index.lookup(s.node_ids[i]), i);
    if (i > 0) ASSERT_LT(s.node_ids[i - 1], s.node_ids[i]);
  }
}

void check_matrices(MatricesSlot& slot) {
  std::shared_lock lock(slot.lock);
  if (!slot.matrices) return;
  auto* m = static_cast<testing::PairMatrices*>(slot.matrices.get());
  const testing::Pairs pairs = m->pairs();
  ASSERT_EQ(pairs.size(), m->nodes().size());
  for (auto [a, b] : pairs) ASSERT_TRUE(pairs.count({b, a}));
}

TEST_F(SnapshotConcurrencyTest, ReadersNeverSeeAHalfBuiltSnapshot) {
  set_matrices_builder(
      *handle_->matrices,
      [](const CsrSnapshot& snap, MatrixTiers tiers,
         uint32_t) -> CoreResult<std::unique_ptr<Matrices>> {
        return std::unique_ptr<Matrices>(std::make_unique<testing::PairMatrices>(snap, tiers));
      });
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&] {
      for (int c = 0; c < kCommitsPerWriter; ++c) write_pairs();
    });
  std::atomic<int> snapshots_seen{0};
  // Each reader checks at least once, however late it gets a CPU.
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&, r] {
      do {
        if (r == 0) ASSERT_TRUE(ensure_csr(*handle_).ok());
        check_snapshot(*load_snapshot(*handle_));
        ++snapshots_seen;
      } while (!done.load());
    });
  threads.emplace_back([&] {
    do {
      ASSERT_TRUE(sync_matrices(*handle_).ok());
      check_matrices(*handle_->matrices);
      std::this_thread::yield();
    } while (!done.load());
  });
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  done.store(true);
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

  const size_t nodes = size_t{kWriters} * kCommitsPerWriter * kPairsPerCommit * 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (state().rebuild_running.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(state().rebuild_running.load());
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  EXPECT_EQ(load_snapshot(*handle_)->node_count(), nodes);
  ASSERT_TRUE(sync_matrices(*handle_).ok());
  {
    std::shared_lock lock(handle_->matrices->lock);
    auto* m = static_cast<testing::PairMatrices*>(handle_->matrices->matrices.get());
    EXPECT_EQ(m->nodes().size(), nodes);
    EXPECT_EQ(m->pairs().size(), nodes);
  }
  EXPECT_EQ(state().write_generation.load(), 1 + 2 * nodes);
  EXPECT_GT(snapshots_seen.load(), 0);
}

}  // namespace
}  // namespace dadavid::core
