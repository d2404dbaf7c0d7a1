// Label propagation's rounds and ties, Tarjan's numbering (also on a path
// far longer than any call stack), the weakly connected components and the
// node listings.
#include <gtest/gtest.h>

#include "core/algo/communities.h"
#include "core/algo/node_listing.h"
#include "core/csr/csr_builder.h"
#include "core/graphblas/grb_init.h"
#include "core/snapshot/rebuild.h"
#include "core/store/adj_entry.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

class CommunitiesTest : public testing::GraphDb {
 protected:
  LabelMap lp(uint64_t rounds) { return label_propagation(*handle_, rounds).value(); }
};

TEST_F(CommunitiesTest, LabelPropagationRoundsAndTies) {
  const auto id = load(2, {{0, 1}});
  EXPECT_EQ(lp(0), (LabelMap{{id[0], id[0]}, {id[1], id[1]}}));
  // Each sees only the other's previous label, so they swap every round.
  EXPECT_EQ(lp(1), (LabelMap{{id[0], id[1]}, {id[1], id[0]}}));
  EXPECT_EQ(lp(2), (LabelMap{{id[0], id[0]}, {id[1], id[1]}}));
  EXPECT_EQ(lp(5), (LabelMap{{id[0], id[1]}, {id[1], id[0]}}));
}

TEST_F(CommunitiesTest, MostVotesWinTheSmallerLabelOnATie) {
  // Node 8 hears 6, 6, 3, 3 (tie -> 3); node 9 hears 6, 6, 3 (-> 6).
  const auto id = load(10, {{8, 6}, {8, 6}, {8, 3}, {8, 3}, {9, 6}, {9, 6}, {9, 3}});
  const LabelMap one = lp(1);
  EXPECT_EQ(one.at(id[8]), id[3]);
  EXPECT_EQ(one.at(id[9]), id[6]);
  EXPECT_EQ(one.at(id[0]), id[0]);  // no neighbours
}

TEST_F(CommunitiesTest, ASelfLoopVotesTwiceForTheOwnLabel) {
  // Node 1 hears itself twice (out and in) and node 0 once.
  const auto id = load(2, {{1, 1}, {0, 1}});
  EXPECT_EQ(lp(1).at(id[1]), id[1]);
}

TEST_F(CommunitiesTest, StronglyConnectedNumbersInCompletionOrder) {
  // a <-> b, b -> c; d isolated.
  load(4, {{0, 1}, {1, 0}, {1, 2}});
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  const LabelMap scc = strongly_connected_components(*load_snapshot(*handle_));
  EXPECT_EQ(scc, (LabelMap{{2, 0}, {0, 1}, {1, 1}, {3, 2}}));
  EXPECT_TRUE(strongly_connected_components(CsrSnapshot{}).empty());
}

TEST(Tarjan, AMillionNodeChainNeedsNoDeepStack) {
  constexpr uint32_t n = 1'000'000;
  CsrSnapshot snap;
  snap.node_ids.resize(n);
  snap.out_offsets.resize(n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    snap.node_ids[i] = i;
    snap.out_offsets[i + 1] = i + 1 < n ? i + 1 : n - 1;
    if (i + 1 < n) snap.out_targets.push_back(i + 1);
  }
  // Close the chain into one cycle through the last node.
  snap.out_offsets[n] = n;
  snap.out_targets.push_back(0);
  const LabelMap one = strongly_connected_components(snap);
  ASSERT_EQ(one.size(), n);
  EXPECT_EQ(one.at(0), 0u);
  EXPECT_EQ(one.at(n - 1), 0u);
  // Open it again: every node is its own component, the end completing first.
  snap.out_targets.pop_back();
  snap.out_offsets[n] = n - 1;
  const LabelMap chain = strongly_connected_components(snap);
  EXPECT_EQ(chain.at(n - 1), 0u);
  EXPECT_EQ(chain.at(0), n - 1);
}

TEST_F(CommunitiesTest, WeaklyConnectedTakeTheSmallestDenseIndex) {
  EXPECT_TRUE(weakly_connected_components(*handle_).value().empty());
  const auto id = load(3, {{0, 1}});
  EXPECT_EQ(weakly_connected_components(*handle_).value(),
            (ComponentList{{id[0], 0}, {id[1], 0}, {id[2], 2}}));
}

// One node is a one-by-one matrix, which the library would hold by column,
// where no row iterator attaches; nodes added later grow that matrix in
// place.
TEST_F(CommunitiesTest, WeaklyConnectedOnOneNodeAndAfterItGrows) {
  const auto first = load(1, {});
  EXPECT_EQ(weakly_connected_components(*handle_).value(), (ComponentList{{first[0], 0}}));
  const auto more = load(2, {});
  EXPECT_EQ(weakly_connected_components(*handle_).value(),
            (ComponentList{{first[0], 0}, {more[0], 1}, {more[1], 2}}));
}

// A snapshot of the lists `out[i]` (targets by dense index) over node ids
// 1000, 1003, 1006, ..., so that ids and indices differ.
CsrSnapshot snapshot_of_lists(const std::vector<std::vector<uint32_t>>& out) {
  std::vector<NodeId> ids(out.size());
  for (size_t i = 0; i < out.size(); ++i) ids[i] = 1000 + 3 * NodeId{i};
  CsrBuilder b = CsrBuilder::start(ids, out.size() * 2).value();
  uint64_t edge = 0;
  for (size_t i = 0; i < out.size(); ++i)
    for (uint32_t j : out[i]) {
      const auto bytes = adj_entry_bytes({0, ids[j], edge++});
      EXPECT_TRUE(
          b.add_pair(ids[i], {reinterpret_cast<const char*>(bytes.data()), bytes.size()}).ok());
    }
  return std::move(b).finish();
}

// Whatever the thread count, node i of `snap` is in the component `want[i]`.
void expect_components(const CsrSnapshot& snap, const std::vector<uint64_t>& want) {
  for (int32_t threads : {1, 3, 8}) {
    const auto m = build_matrices(snap, false, false, threads).value();
    const ComponentList wcc = weakly_connected_components_on(*m).value();
    ASSERT_EQ(wcc.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(wcc[i].first, snap.node_ids[i]);
      ASSERT_EQ(wcc[i].second, want[i]) << "index " << i << ", " << threads << " threads";
    }
  }
  ASSERT_TRUE(apply_thread_count(0).ok());
}

// Graphs large enough to be split over several threads, whose components
// are known; each node gets the smallest dense index of its component.
TEST(WeaklyConnected, ComponentsAcrossEveryThreadsRows) {
  // Nodes whose indices agree modulo 97 are chained, edges pointing up in
  // one stretch and down in the next, so components cross every thread's
  // rows; self-loops and parallel edges add nothing; one class is cut in
  // two halves.
  constexpr uint32_t n = 200'000, classes = 97, cut_class = 5, half = n / 2;
  std::vector<std::vector<uint32_t>> out(n);
  for (uint32_t i = 0; i + classes < n; ++i) {
    if (i % classes == cut_class && i < half && i + classes >= half) continue;
    if ((i / classes) % 2) {
      out[i + classes].push_back(i);
    } else {
      out[i].push_back(i + classes);
    }
  }
  for (uint32_t i = 0; i < n; i += 1000) {
    if (!out[i].empty()) out[i].push_back(out[i].front());
    out[i].insert(out[i].end(), {i, i});
  }
  const uint32_t upper_root = half + (cut_class + classes - half % classes) % classes;
  std::vector<uint64_t> want(n);
  for (uint32_t i = 0; i < n; ++i)
    want[i] = i % classes == cut_class && i >= half ? upper_root : i % classes;
  expect_components(snapshot_of_lists(out), want);
}

TEST(WeaklyConnected, OneNodeWithAndWithoutItsSelfLoop) {
  expect_components(snapshot_of_lists({{}}), {0});
  expect_components(snapshot_of_lists({{0}}), {0});
  expect_components(snapshot_of_lists({{0, 0}, {}}), {0, 1});
}

TEST(WeaklyConnected, EdgesOnlyTheirTargetsRowsReach) {
  // A hub 0 -> 1..5000 makes the largest component, but the leaves have no
  // outgoing edges: their only link is in their incoming entries. Beside
  // them, isolated nodes and one pair.
  constexpr uint32_t leaves = 5000, n = 6002;
  std::vector<std::vector<uint32_t>> out(n);
  for (uint32_t j = 1; j <= leaves; ++j) out[0].push_back(j);
  out[n - 2].push_back(n - 1);
  std::vector<uint64_t> want(n);
  for (uint32_t i = 0; i < n; ++i) want[i] = i <= leaves ? 0 : i;
  want[n - 1] = n - 2;
  expect_components(snapshot_of_lists(out), want);
}

TEST_F(CommunitiesTest, NodeListings) {
  EXPECT_TRUE(all_node_ids(s()).value().empty());
  const auto id = load(10, {{5, 5}, {5, 6}});
  commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
    DADAVID_TRY(remove_node(s(), t, id[3]));
    d.needs_full_rebuild = true;
    return 1;
  });
  std::vector<NodeId> want(id.begin(), id.end());
  want.erase(want.begin() + 3);
  EXPECT_EQ(all_node_ids(s()).value(), want);

  lmdb::Txn txn = begin_read(s()).value();
  EXPECT_TRUE(neighbour_ids(s(), txn, id[0]).value().empty());
  const auto n5 = neighbour_ids(s(), txn, id[5]).value();
  ASSERT_EQ(n5.size(), 3u);
  EXPECT_TRUE(n5[0].outgoing);
  EXPECT_FALSE(n5.back().outgoing);
  EXPECT_EQ(n5.back().neighbour, id[5]);  // the loop's incoming entry
  EXPECT_EQ(n5.back().edge, n5[0].neighbour == id[5] ? n5[0].edge : n5[1].edge);
}

}  // namespace
}  // namespace dadavid::core
