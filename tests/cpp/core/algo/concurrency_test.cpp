// Kernels running while writers create and delete nodes and edges (and the
// background rebuild publishes new snapshots and matrices): every id a
// kernel returns is a node of the matrices and snapshot it ran on, and
// matrices handed out together with a snapshot share its numbering.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>

#include "core/algo/centralities.h"
#include "core/algo/communities.h"
#include "core/algo/pagerank.h"
#include "core/algo/seed_expansion.h"
#include "core/algo/shortest_paths.h"
#include "core/algo/triangles.h"
#include "core/graphblas/matrices_gate.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

class KernelConcurrencyTest : public testing::GraphDb {};

template <class Map>
bool keys_within(const Map& m, const std::vector<NodeId>& ids) {
  const std::unordered_set<NodeId> known(ids.begin(), ids.end());
  for (const auto& kv : m)
    if (!known.count(kv.first)) return false;
  return true;
}

TEST_F(KernelConcurrencyTest, ReturnedIdsBelongToTheSnapshotTheKernelUsed) {
  probe_.install(state(), testing::StarterProbe::Mode::Real);
  std::vector<testing::EdgeSpec> ring;
  for (size_t i = 0; i < 40; ++i) ring.push_back({i, (i + 1) % 40});
  std::vector<NodeId> live = load(40, ring);
  const std::vector<NodeId> first = live;  // the reader's copy; `live` is the writer's

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Each round deletes one node and creates another, so node counts stay
    // equal while the node sets differ.
    for (int round = 0; round < 300 && !stop; ++round) {
      const NodeId gone = live[round % live.size()];
      delete_node(gone);
      const NodeId fresh = add_node();
      live[round % live.size()] = fresh;
      add_edge(fresh, live[(round + 7) % live.size()]);
      add_edge(live[(round + 3) % live.size()], fresh);
    }
    stop = true;
  });
  // Publishes snapshots alone, without matrices, while the kernels run: the
  // case in which equal node counts would let mismatched numberings through.
  std::thread publisher([&] {
    while (!stop) ASSERT_TRUE(count_triangles(*handle_, {}).ok());
  });

  int runs = 0;
  while (!stop || runs < 5) {
    ++runs;
    auto gated = with_current_matrices(
        *handle_, {true, false}, true,
        [&](const GraphMatrices& m, const CsrSnapshot& snap) -> CoreResult<void> {
          EXPECT_EQ(m.node_ids, snap.node_ids);
          const ScoreMap bc = DADAVID_TRY(betweenness_centrality(m, snap));
          const RankMap pr = DADAVID_TRY(page_rank_iterate(5, 0.85f, m, snap));
          const LabelMap scc = strongly_connected_components(snap);
          EXPECT_TRUE(keys_within(bc, snap.node_ids));
          EXPECT_TRUE(keys_within(pr, snap.node_ids));
          EXPECT_TRUE(keys_within(scc, snap.node_ids));
          return {};
        });
    ASSERT_TRUE(gated.ok()) << gated.error().message();
    auto synced = with_synced_matrices(*handle_, [&](const GraphMatrices* m) -> CoreResult<void> {
      if (!m) return {};
      ScoreMap h = DADAVID_TRY(harmonic_centrality(*m, CsrSnapshot{}));
      EXPECT_TRUE(keys_within(h, m->node_ids));
      return {};
    });
    ASSERT_TRUE(synced.ok()) << synced.error().message();
    // Entry points that hold their matrices themselves: their answers name
    // nodes that existed at some point of the run, never an index.
    const auto wcc = weakly_connected_components(*handle_);
    ASSERT_TRUE(wcc.ok());
    for (const auto& [id, c] : *wcc) EXPECT_LT(id, 1000u);
    const auto exp = expand_seeds(*handle_, {first[0], first[1]}, 2, std::nullopt);
    ASSERT_TRUE(exp.ok());
    const auto path = shortest_path(*handle_, first[2], first[9]);
    ASSERT_TRUE(path.ok()) << path.error().message();
  }
  writer.join();
  publisher.join();
  EXPECT_GE(runs, 5);
}

}  // namespace
}  // namespace dadavid::core
