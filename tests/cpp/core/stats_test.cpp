// The planner's statistics: edge counts by label and type, the expand
// ratio with its staleness rule, the bounded typed-hop probe and its cache.
#include <gtest/gtest.h>

#include <tuple>

#include "core/stats/expand_ratio.h"
#include "core/stats/materialize.h"
#include "core/stats/typed_hop.h"
#include "core/store/adj_entry.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "snapshot_fixture.h"

namespace dadavid::core {
namespace {

class StatsTest : public testing::SnapshotDb {
 protected:
  void SetUp() override {
    SnapshotDb::SetUp();
    probe_.install(state(), testing::StarterProbe::Mode::Hold);
  }
  LabelId label(const std::string& name) {
    lmdb::Txn t = begin_read(s()).value();
    return get_label_id(s(), t, name).value().value();
  }
  EdgeTypeId type(const std::string& name) {
    lmdb::Txn t = begin_read(s()).value();
    return get_type_id(s(), t, name).value().value();
  }
  EdgeStats stats() {
    std::lock_guard lock(handle_->edge_stats->mutex);
    return handle_->edge_stats->stats.value();
  }
  void materialize() {
    auto r = materialize_edge_statistics(*handle_);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  ExpandRatio ratio(const std::string& a, const std::string& t, const std::string& b,
                    uint64_t divisor = 1) {
    return cached_expand_ratio(*handle_, type(t), {label(a), type(t), label(b)}, divisor).value();
  }
  uint64_t generation() const { return handle_->snapshot->write_generation.load(); }
  testing::StarterProbe probe_;
};

TEST_F(StatsTest, ExpandRatioIsUndecidedBeforeAnyMaterialization) {
  EXPECT_EQ(cached_expand_ratio(*handle_, 0, {0, 0, 0}, 1).value().state, HopState::Undecided);
}

TEST_F(StatsTest, MaterializationCountsEveryLabelCombinationOfAnEdge) {
  NodeId x = add_node({"A", "B"}), y = add_node({"C", "D"}), u = add_node(), v = add_node();
  add_edge(x, y, "T");
  add_edge(u, v, "T");  // no labels: only the type count
  add_edge(x, u, "U");  // unlabelled destination
  materialize();
  const EdgeStats st = stats();
  const LabelId A = label("A"), B = label("B"), C = label("C"), D = label("D");
  const EdgeTypeId T = type("T"), U = type("U");
  EXPECT_EQ(st.type_edge_counts, (decltype(st.type_edge_counts){{T, 2}, {U, 1}}));
  EXPECT_EQ(st.source_label_type_counts, (decltype(st.source_label_type_counts){
                                             {{A, T}, 1}, {{B, T}, 1}, {{A, U}, 1}, {{B, U}, 1}}));
  EXPECT_EQ(st.target_label_type_counts,
            (decltype(st.target_label_type_counts){{{C, T}, 1}, {{D, T}, 1}}));
  EXPECT_EQ(st.label_type_label_counts,
            (decltype(st.label_type_label_counts){
                {{A, T, C}, 1}, {{A, T, D}, 1}, {{B, T, C}, 1}, {{B, T, D}, 1}}));
  EXPECT_EQ(st.generation, state().write_generation.load());

  const ExpandRatio r = ratio("A", "T", "C", 4);
  EXPECT_EQ(r.state, HopState::Exists);
  EXPECT_DOUBLE_EQ(r.ratio, 0.25);
  EXPECT_EQ(ratio("C", "T", "A").state, HopState::None);
}

// Stale statistics answer until the type's stored count exceeds twice the
// materialized one; a type that did not exist then is undecided at once.
TEST_F(StatsTest, StaleStatisticsServeUntilTheTypeMoreThanDoubles) {
  NodeId a = add_node({"A"}), b = add_node({"B"});
  add_edge(a, b, "T");
  add_edge(a, b, "T");
  materialize();
  for (int total = 3; total <= 4; ++total) {
    add_edge(a, b, "T");
    EXPECT_EQ(ratio("A", "T", "B").state, HopState::Exists) << total;
  }
  add_edge(a, b, "T");  // 5 > 2 * 2
  EXPECT_EQ(ratio("A", "T", "B").state, HopState::Undecided);
  add_edge(a, b, "V");
  EXPECT_EQ(ratio("A", "V", "B").state, HopState::Undecided);
  materialize();
  EXPECT_EQ(ratio("A", "V", "B").state, HopState::Exists);
}

TEST_F(StatsTest, AFailedMaterializationKeepsThePreviousStatistics) {
  NodeId a = add_node({"A"});
  materialize();
  const uint64_t g = stats().generation;
  struct Case {
    lmdb::Dbi GraphStorage::*db;
    std::string key, value, message;
  } cases[] = {
      {&GraphStorage::label_idx, label_idx_key(0, 1) + "x", "",
       "corrupt storage: label_idx key has wrong length"},
      {&GraphStorage::out_adj, node_key(a), "short",
       "corrupt storage: AdjEntry value is not exactly 20 bytes"},
  };
  for (const Case& c : cases) {
    put_raw(s().*c.db, c.key, c.value);
    add_node();
    auto r = materialize_edge_statistics(*handle_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(stats().generation, g);
    must_write([&](lmdb::Txn& t) -> CoreResult<bool> { return t.del(s().*c.db, c.key); });
  }
}

TEST_F(StatsTest, HopStatesLastOnlyUntilTheNextCommit) {
  const LabelTypeLabelKey k1{1, 2, 3}, k2{4, 5, 6};
  EXPECT_EQ(cached_hop_state(*handle_, k1), HopState::NotCached);
  EXPECT_TRUE(store_hop_state(*handle_, k1, HopState::Exists, generation()));
  EXPECT_EQ(cached_hop_state(*handle_, k1), HopState::Exists);
  EXPECT_EQ(cached_hop_state(*handle_, k2), HopState::NotCached);
  const uint64_t before = generation();
  add_node();
  EXPECT_EQ(cached_hop_state(*handle_, k1), HopState::NotCached);
  // A probe from before the commit is not kept under the new generation.
  EXPECT_FALSE(store_hop_state(*handle_, k2, HopState::None, before));
  EXPECT_EQ(cached_hop_state(*handle_, k2), HopState::NotCached);
  EXPECT_TRUE(store_hop_state(*handle_, k2, HopState::None, generation()));  // empties k1
  EXPECT_EQ(cached_hop_state(*handle_, k2), HopState::None);
  EXPECT_EQ(cached_hop_state(*handle_, k1), HopState::NotCached);
}

TEST_F(StatsTest, TypedHopsAreAnsweredByName) {
  NodeId a = add_node({"A"}), b = add_node({"B"});
  add_edge(b, a, "T");
  EXPECT_EQ(typed_hop_exists(*handle_, "A", "T", "B"), HopState::None);
  EXPECT_EQ(typed_hop_exists(*handle_, "B", "T", "A"), HopState::Exists);
  // Names the catalog does not hold decide nothing.
  for (auto [s, t, d] : {std::tuple{"X", "T", "B"}, {"A", "X", "B"}, {"A", "T", "X"}})
    EXPECT_EQ(typed_hop_exists(*handle_, s, t, d), HopState::Undecided) << s << t << d;
  // The probe's answer is kept for the generation; a write makes it stale.
  EXPECT_EQ(cached_hop_state(*handle_, {label("A"), type("T"), label("B")}), HopState::None);
  add_edge(a, b, "T");
  EXPECT_EQ(typed_hop_exists(*handle_, "A", "T", "B"), HopState::Exists);
}

TEST_F(StatsTest, AWriteRacingTheHopProbeIsNotHiddenByItsAnswer) {
  NodeId a = add_node({"A"}), b = add_node({"B"});
  add_edge(b, a, "T");
  // The probe's snapshot is taken, then a write adds the first A-T->B edge
  // before the probe stores its answer.
  const uint64_t probed_at = generation();
  lmdb::Txn before_write = begin_read(s()).value();
  add_edge(a, b, "T");
  EXPECT_EQ(typed_hop_exists_in(*handle_, before_write, probed_at, "A", "T", "B"), HopState::None);
  EXPECT_EQ(cached_hop_state(*handle_, {label("A"), type("T"), label("B")}), HopState::NotCached);
  EXPECT_EQ(typed_hop_exists(*handle_, "A", "T", "B"), HopState::Exists);
}

TEST_F(StatsTest, CurrentStatisticsAnswerTypedHopsBeforeTheProbeCache) {
  NodeId a = add_node({"A"}), b = add_node({"B"});
  add_edge(a, b, "T");
  materialize();
  const LabelTypeLabelKey ab{label("A"), type("T"), label("B")};
  store_hop_state(*handle_, ab, HopState::None, generation());
  EXPECT_EQ(typed_hop_exists(*handle_, "A", "T", "B"), HopState::Exists);
  EXPECT_EQ(typed_hop_exists(*handle_, "B", "T", "A"), HopState::None);
  // After a write the statistics are stale: the probe decides.
  add_edge(b, a, "T");
  EXPECT_EQ(typed_hop_exists(*handle_, "B", "T", "A"), HopState::Exists);
}

TEST_F(StatsTest, LabelAndTypeIdsAreLookedUpWithoutCreation) {
  NodeId a = add_node({"A"});
  add_edge(a, a, "T");
  using Ids = std::optional<std::pair<LabelId, EdgeTypeId>>;
  EXPECT_EQ(lookup_label_and_type_ids(s(), "A", "T").value(), (Ids{{label("A"), type("T")}}));
  EXPECT_EQ(lookup_label_and_type_ids(s(), "A", "nope").value(), Ids{});
  EXPECT_EQ(lookup_label_and_type_ids(s(), "nope", "T").value(), Ids{});
  lmdb::Txn t = begin_read(s()).value();
  EXPECT_FALSE(get_label_id(s(), t, "nope").value().has_value());
}

// The probe reads only label counts, `label_idx` and adjacency, so these
// cases lay them out directly: label ids 1 and 2, edge type 7.
class HopProbeTest : public testing::SnapshotDb {
 protected:
  static constexpr LabelId kA = 1, kB = 2;
  static constexpr EdgeTypeId kT = 7;

  void label_nodes(LabelId label, NodeId first, uint64_t count) {
    must_write([&](lmdb::Txn& t) -> CoreResult<void> {
      for (NodeId n = first; n < first + count; ++n)
        DADAVID_TRY(t.put(s().label_idx, label_idx_key(label, n), ""));
      return {};
    });
    set_count(label, count);
  }
  void set_count(LabelId label, uint64_t count) {
    must_write([&](lmdb::Txn& t) {
      return put_u64_meta(s(), t, "stats:l:" + std::to_string(label), count);
    });
  }
  // `count` entries under `node` in one adjacency database.
  void entries(lmdb::Dbi GraphStorage::*db, NodeId node, EdgeTypeId type, NodeId neighbour,
               uint64_t count = 1, EdgeId first_edge = 0) {
    must_write([&](lmdb::Txn& t) -> CoreResult<void> {
      for (EdgeId e = first_edge; e < first_edge + count; ++e) {
        auto b = adj_entry_bytes({type, neighbour, e});
        DADAVID_TRY(t.put(s().*db, node_key(node),
                          std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
      }
      return {};
    });
  }
  HopState probe(LabelId a, LabelId b) {
    lmdb::Txn t = begin_read(s()).value();
    auto r = probe_typed_hop(s(), t, a, kT, b);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : HopState::NotCached;
  }
};

// A has 100000 nodes and its only edge leaves the last of them: walking A
// would run out of budget, walking the 10 nodes of B finds the edge.
TEST_F(HopProbeTest, WalksTheSmallerLabel) {
  label_nodes(kA, 0, 100000);
  label_nodes(kB, 200000, 10);
  entries(&GraphStorage::out_adj, 99999, kT, 200005);
  entries(&GraphStorage::in_adj, 200005, kT, 99999);
  EXPECT_EQ(probe(kA, kB), HopState::Exists);
  set_count(kB, 1000000);  // now A counts as the smaller one
  EXPECT_EQ(probe(kA, kB), HopState::Undecided);
}

TEST_F(HopProbeTest, EqualCountsWalkTheSourceLabelThroughOutAdj) {
  label_nodes(kA, 1, 1);
  label_nodes(kB, 2, 1);
  entries(&GraphStorage::in_adj, 2, kT, 1);  // seen only when walking B
  EXPECT_EQ(probe(kA, kB), HopState::None);
  entries(&GraphStorage::out_adj, 1, kT, 2);
  EXPECT_EQ(probe(kA, kB), HopState::Exists);
}

TEST_F(HopProbeTest, TheBudgetBoundsNodesAndEntries) {
  struct Case {
    const char* name;
    uint64_t nodes;       // walked nodes without entries, before the last one
    uint64_t other_type;  // entries of another type ahead of the match
    HopState want;
  } cases[] = {
      {"32768 bare nodes", 32768, 0, HopState::None},
      {"32769 bare nodes", 32769, 0, HopState::Undecided},
      {"match with 2 units left", 0, 32765, HopState::Exists},
      {"match with 1 unit left", 0, 32766, HopState::Undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    label_nodes(kB, 1000000, 1);
    if (c.nodes) {
      label_nodes(kA, 0, c.nodes);
      set_count(kB, c.nodes);
    } else {
      label_nodes(kA, 0, 1);
      // Type 1 sorts before type 7 among the node's duplicates.
      entries(&GraphStorage::out_adj, 0, 1, 5, c.other_type);
      entries(&GraphStorage::out_adj, 0, kT, 1000000, 1, c.other_type);
    }
    EXPECT_EQ(probe(kA, kB), c.want);
  }
}

TEST_F(HopProbeTest, AnEmptyTestedLabelAnswersWithoutWalking) {
  label_nodes(kA, 0, 1);
  must_write([&](lmdb::Txn& t) -> CoreResult<void> {
    return t.put(s().label_idx, label_idx_key(kA, 5) + "x", "");
  });
  set_count(kB, 5);  // counted, but no key: not walked either way
  EXPECT_EQ(probe(kA, kB), HopState::None);
  label_nodes(kB, 9, 1);
  set_count(kB, 5);
  lmdb::Txn t = begin_read(s()).value();
  auto r = probe_typed_hop(s(), t, kA, kT, kB);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "corrupt storage: label_idx key has wrong length");
}

}  // namespace
}  // namespace dadavid::core
