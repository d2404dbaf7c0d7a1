// When the matrices are rebuilt, patched from the pending delta or left
// alone, observed through a stand-in that keeps connected pairs the way the
// GraphBLAS matrices do.
#include <gtest/gtest.h>

#include <shared_mutex>

#include "core/snapshot/delta_ops.h"
#include "core/snapshot/matrices_sync.h"
#include "core/snapshot/rebuild.h"
#include "pair_matrices.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

using Mode = testing::StarterProbe::Mode;
using testing::PairMatrices;
using testing::Pairs;

// What the installed builder saw.
struct BuildLog {
  int builds = 0;
  MatrixTiers last_tiers;
  uint32_t last_threads = 0;
  bool last_weighted_snapshot = false;
  size_t last_weight_count = 0;
  // Makes the builder return an error before it touches the log, so `builds` counts successful
  // builds only.
  bool fail = false;
};

// Installs a builder that records its arguments, and holds the bodies of background rebuilds until
// a test calls run_held(). Those bodies then run on the test's own thread, so the build counts
// don't depend on timing.
class MatricesTest : public testing::SnapshotDb {
 protected:
  void SetUp() override {
    SnapshotDb::SetUp();
    probe_.install(state(), Mode::Hold);
    // The lambda keeps its own share of the log, so the log lives as long as the installed
    // builder, even once the fixture's members are gone.
    set_matrices_builder(
        *handle_->matrices,
        [log = log_](const CsrSnapshot& snap, MatrixTiers tiers,
                     uint32_t threads) -> CoreResult<std::unique_ptr<Matrices>> {
          if (log->fail) return err(CoreError::graphblas("GrB_Matrix_new failed: GrB_Info=-3"));
          ++log->builds;
          log->last_tiers = tiers;
          log->last_threads = threads;
          log->last_weighted_snapshot = snap.out_weights.has_value();
          // 0 also stands for a snapshot without weights; last_weighted_snapshot tells the two
          // apart.
          log->last_weight_count = snap.out_weights ? snap.out_weights->size() : 0;
          return std::unique_ptr<Matrices>(std::make_unique<PairMatrices>(snap, tiers));
        });
  }
  // The lock covers reading the pointer, not its later use. Fetch it again after a full rebuild,
  // which puts a new object in the slot, and don't hold it while another thread may rebuild.
  PairMatrices* matrices() {
    std::shared_lock lock(handle_->matrices->lock);
    return static_cast<PairMatrices*>(handle_->matrices->matrices.get());
  }
  // Needs matrices to exist: a test must have built them first.
  Pairs pairs() { return matrices()->pairs(); }
  // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
  // on.
  void must(CoreResult<void> r) { ASSERT_TRUE(r.ok()) << r.error().message(); }

  std::shared_ptr<BuildLog> log_ = std::make_shared<BuildLog>();
  testing::StarterProbe probe_;
};

TEST(MatricesSlotTest, WithoutABuilderNoMatricesCanBeAskedFor) {
  auto dir = testing::make_temp_dir();
  auto h = open_graph(dir).value();
  // An empty function leaves the slot with no builder to call.
  set_matrices_builder(*h->matrices, {});
  for (auto r : {ensure_matrices(*h, false, false), sync_matrices(*h)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "graphblas: no matrix builder is installed");
  }
  // The snapshot alone still rebuilds.
  EXPECT_TRUE(rebuild_snapshot_locked(*h).ok());
  EXPECT_EQ(h->matrices->matrices, nullptr);
  EXPECT_EQ(h->snapshot->csr_generation.load(), h->snapshot->write_generation.load());
  // The handle goes before the directory its database lives in.
  h.reset();
  std::filesystem::remove_all(dir);
}

TEST_F(MatricesTest, EnsureMatricesBuildsOnceUntilSomethingIsWritten) {
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  // An arbitrary value, to show that the handle's thread count reaches the builder.
  handle_->thread_count->store(7);
  must(ensure_matrices(*handle_, false, false));
  must(ensure_matrices(*handle_, false, false));
  EXPECT_EQ(log_->builds, 1);
  EXPECT_EQ(log_->last_threads, 7u);
  EXPECT_EQ(pairs(), (Pairs{{a, b}}));
  EXPECT_EQ(state().matrix_generation.load(), state().write_generation.load());
  // Even a node without edges advances the write generation, so the matrices are stale and the
  // next call builds again.
  add_node();
  must(ensure_matrices(*handle_, false, false));
  EXPECT_EQ(log_->builds, 2);
}

TEST_F(MatricesTest, TiersOnceBuiltStayAndOnlyTheWeightedTierGetsWeights) {
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  add_edge(b, a);
  must(ensure_matrices(*handle_, false, true));
  EXPECT_TRUE(log_->last_weighted_snapshot);
  EXPECT_EQ(log_->last_weight_count, 2u);
  EXPECT_FALSE(load_snapshot(*handle_)->out_weights.has_value());  // never published
  must(ensure_matrices(*handle_, true, false));                    // the PageRank tier is missing
  EXPECT_EQ(log_->builds, 2);
  EXPECT_TRUE(log_->last_tiers.pagerank);
  EXPECT_TRUE(log_->last_tiers.weighted);  // kept
  // Asking for fewer tiers than are built is already satisfied, so the count stays at 2.
  must(ensure_matrices(*handle_, false, false));
  EXPECT_EQ(log_->builds, 2);
}

// One entry per connected pair: deleting one of two parallel edges keeps
// it, deleting the last removes it; all by patching, without a rebuild.
TEST_F(MatricesTest, SyncPatchesTheDeltaAndKeepsPairsOfParallelEdges) {
  NodeId a = add_node(), b = add_node();
  EdgeId e1 = add_edge(a, b), e2 = add_edge(a, b);
  must(sync_matrices(*handle_));  // none yet: a full build
  EXPECT_EQ(log_->builds, 1);
  delete_edge(e1);
  must(sync_matrices(*handle_));
  EXPECT_EQ(pairs(), (Pairs{{a, b}}));
  delete_edge(e2);
  must(sync_matrices(*handle_));
  EXPECT_EQ(pairs(), Pairs{});
  NodeId c = add_node();
  add_edge(b, c);
  must(sync_matrices(*handle_));
  EXPECT_EQ(pairs(), (Pairs{{b, c}}));
  // The patches also append new nodes: c is listed although the only build ran when just a and b
  // existed.
  EXPECT_EQ(matrices()->nodes(), (std::vector<NodeId>{a, b, c}));
  EXPECT_EQ(log_->builds, 1);
  EXPECT_TRUE(pending_delta_empty(state()));
}

TEST_F(MatricesTest, ANodeDeletionMakesTheNextSyncRebuildInFull) {
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  must(sync_matrices(*handle_));
  // Deleting a node flags a full rebuild instead of recording a delta, so the count goes from 1 to
  // 2.
  delete_node(b);
  must(sync_matrices(*handle_));
  EXPECT_EQ(log_->builds, 2);
  EXPECT_EQ(matrices()->nodes(), std::vector<NodeId>{a});
}

TEST_F(MatricesTest, EnsureCsrLeavesTheDeltaForTheNextSync) {
  NodeId a = add_node();
  must(ensure_matrices(*handle_, false, false));
  NodeId b = add_node();
  add_edge(a, b);
  must(ensure_csr(*handle_));
  EXPECT_EQ(load_snapshot(*handle_)->entry_count(), 1u);
  // The snapshot has caught up but the matrices have not: the new edge is still waiting in the
  // delta. The sync below patches it in, which is why the count stays at 1.
  EXPECT_NE(state().matrix_generation.load(), state().write_generation.load());
  must(sync_matrices(*handle_));
  EXPECT_EQ(log_->builds, 1);
  EXPECT_EQ(pairs(), (Pairs{{a, b}}));
}

TEST_F(MatricesTest, TheBackgroundThreadRebuildsMatricesOnlyOnceTheyExist) {
  NodeId a = add_node(), b = add_node();
  add_edge(a, b);
  // Adds 1000 to the write count with an empty delta, to bring on a background rebuild without
  // storing 1000 items.
  note(1000);
  probe_.run_held();
  EXPECT_EQ(log_->builds, 0);
  EXPECT_EQ(handle_->matrices->matrices, nullptr);

  must(ensure_matrices(*handle_, false, true));
  add_edge(b, a);
  note(1000);
  probe_.run_held();
  // One build from ensure_matrices and one from the background pass, which keeps the weighted tier
  // without being asked for it.
  EXPECT_EQ(log_->builds, 2);
  EXPECT_TRUE(log_->last_weighted_snapshot);
  EXPECT_TRUE(log_->last_tiers.weighted);
  EXPECT_EQ(pairs(), (Pairs{{a, b}, {b, a}}));
  EXPECT_FALSE(load_snapshot(*handle_)->out_weights.has_value());
  EXPECT_EQ(state().matrix_generation.load(), state().write_generation.load());
  EXPECT_EQ(state().csr_generation.load(), state().write_generation.load());
}

TEST_F(MatricesTest, AFailedMatricesBuildPublishesNothingAndFlagsAFullRebuild) {
  NodeId a = add_node(), b = add_node();
  must(ensure_matrices(*handle_, false, false));
  const SnapshotPtr before = load_snapshot(*handle_);
  add_edge(a, b);
  log_->fail = true;

  note(1000);  // background pass
  probe_.run_held();
  EXPECT_TRUE(pending_needs_full_rebuild(state()));
  // 1 for the edge plus 1000 from note(): the failed pass leaves the counter as it was.
  EXPECT_EQ(state().pending_writes.load(), 1001u);
  // Compares pointers: the very same snapshot object is still published, without the new edge.
  EXPECT_EQ(load_snapshot(*handle_), before);
  EXPECT_EQ(pairs(), Pairs{});

  auto r = ensure_matrices(*handle_, false, false);  // synchronous
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "graphblas: GrB_Matrix_new failed: GrB_Info=-3");
  EXPECT_TRUE(pending_needs_full_rebuild(state()));
  EXPECT_EQ(load_snapshot(*handle_), before);

  log_->fail = false;
  must(sync_matrices(*handle_));
  EXPECT_EQ(pairs(), (Pairs{{a, b}}));
  EXPECT_EQ(state().pending_writes.load(), 0u);
}

// The taken changes are not put back, so the next sync must not take the
// empty delta for "current": it rebuilds in full.
TEST_F(MatricesTest, AFailedPatchMakesTheNextSyncRebuildInFull) {
  NodeId a = add_node(), b = add_node();
  must(ensure_matrices(*handle_, false, false));
  add_edge(a, b);
  // Set on the current object only. The full rebuild replaces that object, so the second sync
  // doesn't meet the failure again.
  matrices()->fail_apply = true;
  auto r = sync_matrices(*handle_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "graphblas: GrB_Matrix_wait failed: GrB_Info=-1");
  EXPECT_TRUE(pending_needs_full_rebuild(state()));
  must(sync_matrices(*handle_));
  EXPECT_EQ(log_->builds, 2);
  EXPECT_EQ(pairs(), (Pairs{{a, b}}));
}

}  // namespace
}  // namespace dadavid::core
