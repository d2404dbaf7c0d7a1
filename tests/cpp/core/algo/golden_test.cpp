// The graph kernels against answers computed once with NetworkX and igraph
// (core/golden/make_golden.py) on seeded random multigraphs with self-loops
// and parallel edges.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/algo/centralities.h"
#include "core/algo/communities.h"
#include "core/algo/pagerank.h"
#include "core/algo/path_count.h"
#include "core/algo/seed_expansion.h"
#include "core/algo/shortest_paths.h"
#include "core/algo/triangles.h"
#include "core/graphblas/matrices_gate.h"
#include "core/store/catalog.h"
#include "graph_fixture.h"

namespace dadavid::core {
namespace {

using json::Value;

// Reads the stored answers and checks the kernels against them. The parameterised fixture picks
// one graph by index, writes it to a fresh database and keeps its edges and weights in memory, so
// that a returned path can be checked edge by edge. Each test then looks up its answers by key in
// the same JSON entry. Node ids double as indexes into the answer arrays, which is why loading
// insists that they run from 0. The converged PageRank case brings its own graph and so uses a
// plain fixture.
const Value& golden() {
  // Parsed on the first call and kept until the process ends, so pointers and references into it,
  // such as g_, stay valid across tests.
  static const Value doc = [] {
    std::ifstream in(std::string(DADAVID_GOLDEN_DIR) + "/graph_kernels.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::read_json(text.str()).value();
  }();
  return doc;
}

// A JSON null becomes an empty optional, which leaves that type or label of the triangle
// unrestricted.
std::optional<std::string> opt_text(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return std::string(v.as_string());
}

// The tolerance is relative above 1 and absolute below it: with rel 1e-5, an expected 200 allows
// 2e-3, while an expected 0.01 allows 1e-5 rather than 1e-7. Expected zeros therefore need no
// special case.
void expect_near(double actual, double expected, double rel, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), rel * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " vs " << expected;
}

class GoldenTest : public testing::GraphDb, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The base has to set up the database before load_graph can write to it.
    GraphDb::SetUp();
    g_ = &golden().find("graphs")->as_array()[GetParam()];
    load_graph(*g_);
  }

  void load_graph(const Value& g) {
    std::vector<testing::EdgeSpec> edges;
    for (const Value& e : g.find("edges")->as_array()) {
      json::Members props;
      props.emplace_back("weight", *e.find("weight"));
      edges.push_back({e.find("src")->as_u64(), e.find("dst")->as_u64(),
                       std::string(e.find("type")->as_string()),
                       json::Value::object(std::move(props))});
      // The same edge goes into the database and into these two lists, which must grow together
      // because min_weight pairs them by index.
      edge_list_.emplace_back(e.find("src")->as_u64(), e.find("dst")->as_u64());
      weights_.push_back(e.find("weight")->to_double());
    }
    std::vector<std::vector<std::string>> labels;
    for (const Value& l : g.find("labels")->as_array()) {
      labels.emplace_back();
      for (const Value& x : l.as_array()) labels.back().emplace_back(x.as_string());
    }
    ids_ = load(g.find("n")->as_u64(), edges, labels);
    // The answers name nodes by position, so every later lookup relies on id and position being
    // equal.
    for (size_t i = 0; i < ids_.size(); ++i) ASSERT_EQ(ids_[i], i);
  }

  const Value& expected(std::string_view key) const { return *g_->find("expected")->find(key); }
  size_t n() const { return ids_.size(); }

  // The smallest weight of the edges s -> t, or none.
  std::optional<double> min_weight(NodeId s, NodeId t) const {
    // Scans all edges because parallel ones may differ: weights 3 and 0.5 give 0.5. The optional
    // also tells a missing edge from one of weight 0.
    std::optional<double> w;
    for (size_t k = 0; k < edge_list_.size(); ++k)
      if (edge_list_[k] == std::pair<size_t, size_t>{s, t})
        w = w ? std::min(*w, weights_[k]) : weights_[k];
    return w;
  }

  // Points into the document that golden() owns; set before load_graph and expected() use it.
  const Value* g_ = nullptr;
  std::vector<NodeId> ids_;
  std::vector<std::pair<size_t, size_t>> edge_list_;
  std::vector<double> weights_;
};

TEST_P(GoldenTest, Centralities) {
  ScoreMap harmonic, betweenness;
  // Both kernels run inside one callback, on the same matrices and snapshot; the scores are moved
  // out through the captured maps.
  ASSERT_TRUE(
      with_current_matrices(*handle_, {}, true,
                            [&](const GraphMatrices& m, const CsrSnapshot& s) -> CoreResult<void> {
                              harmonic = DADAVID_TRY(harmonic_centrality(m, s));
                              betweenness = DADAVID_TRY(betweenness_centrality(m, s));
                              return {};
                            })
          .ok());
  const auto out = degree_centrality(*handle_, DegreeDirection::Out).value();
  const auto in = degree_centrality(*handle_, DegreeDirection::In).value();
  const auto both = degree_centrality(*handle_, DegreeDirection::Both).value();
  ASSERT_EQ(harmonic.size(), n());
  for (size_t v = 0; v < n(); ++v) {
    expect_near(harmonic.at(v), expected("harmonic").as_array()[v].to_double(), 1e-12, "harmonic");
    expect_near(betweenness.at(v), expected("betweenness").as_array()[v].to_double(), 1e-9,
                "betweenness");
    EXPECT_EQ(out.at(v), expected("degree_out").as_array()[v].as_u64());
    EXPECT_EQ(in.at(v), expected("degree_in").as_array()[v].as_u64());
    // A self-loop that counts once in each direction therefore counts twice here.
    EXPECT_EQ(both.at(v), out.at(v) + in.at(v));
  }
}

TEST_P(GoldenTest, ComponentsAndCommunities) {
  // The strong components kernel takes a snapshot instead of the handle, so the snapshot must be
  // built before it is loaded.
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  const LabelMap scc = strongly_connected_components(*load_snapshot(*handle_));
  const ComponentList wcc = weakly_connected_components(*handle_).value();
  ASSERT_EQ(wcc.size(), n());
  const LabelMap lp20 = label_propagation(*handle_, 20).value();
  const LabelMap lp3 = label_propagation(*handle_, 3).value();
  for (size_t v = 0; v < n(); ++v) {
    // Labels are compared as numbers, not just as a grouping: the same components under other
    // labels would fail.
    EXPECT_EQ(scc.at(v), expected("scc").as_array()[v].as_u64()) << v;
    // Comparing the whole pair also checks that the list is in node order.
    EXPECT_EQ(wcc[v], (std::pair<NodeId, uint64_t>{v, expected("wcc").as_array()[v].as_u64()}));
    EXPECT_EQ(lp20.at(v), expected("label_propagation_20").as_array()[v].as_u64()) << v;
    EXPECT_EQ(lp3.at(v), expected("label_propagation_3").as_array()[v].as_u64()) << v;
  }
}

TEST_P(GoldenTest, PageRankInThirtyTwoBitFloats) {
  const RankMap pr = page_rank(*handle_, 20, 0.85f).value();
  ASSERT_EQ(pr.size(), n());
  // The scores are 32-bit floats while the stored answers are read as doubles, hence a wider
  // tolerance than for the centralities.
  for (size_t v = 0; v < n(); ++v)
    expect_near(pr.at(v), expected("pagerank_20").as_array()[v].to_double(), 1e-5, "pagerank");
}

TEST_P(GoldenTest, ShortestPaths) {
  for (const Value& c : expected("paths").as_array()) {
    const NodeId s = c.find("src")->as_u64(), t = c.find("dst")->as_u64();
    const auto path = shortest_path(*handle_, s, t).value();
    const auto weighted = weighted_shortest_path(*handle_, s, t).value();
    // A null hop count marks an unreachable target, for which both searches must succeed and
    // return no path.
    if (c.find("hops")->is_null()) {
      EXPECT_FALSE(path.has_value()) << s << "->" << t;
      EXPECT_FALSE(weighted.has_value()) << s << "->" << t;
      continue;
    }
    ASSERT_TRUE(path && weighted) << s << "->" << t;
    // A path lists both of its ends, so 3 nodes make 2 hops and a path from a node to itself has
    // 0.
    EXPECT_EQ(path->size() - 1, c.find("hops")->as_u64()) << s << "->" << t;
    EXPECT_EQ(path->front(), s);
    EXPECT_EQ(path->back(), t);
    // Several paths may tie for shortest, so the test accepts any that has the right length and
    // ends and runs along real edges.
    for (size_t k = 0; k + 1 < path->size(); ++k)
      EXPECT_TRUE(min_weight((*path)[k], (*path)[k + 1])) << "not an edge";
    const auto& [nodes, total] = *weighted;
    expect_near(total, c.find("cost")->to_double(), 1e-9, "cost");
    double sum = 0;
    for (size_t k = 0; k + 1 < nodes.size(); ++k) {
      // The path names nodes, not edges, so each step is priced at its cheapest parallel edge; the
      // sum must match the reported total.
      const auto w = min_weight(nodes[k], nodes[k + 1]);
      ASSERT_TRUE(w) << "not an edge";
      sum += *w;
    }
    expect_near(sum, total, 1e-9, "path weight");
  }
}

TEST_P(GoldenTest, SeedExpansion) {
  for (const Value& c : expected("seed_expansion").as_array()) {
    std::vector<NodeId> seeds, want;
    for (const Value& s : c.find("seeds")->as_array()) seeds.push_back(s.as_u64());
    for (const Value& s : c.find("nodes")->as_array()) want.push_back(s.as_u64());
    const auto got =
        expand_seeds(*handle_, seeds, static_cast<uint8_t>(c.find("hops")->as_u64()), std::nullopt)
            .value();
    // Compared as vectors, so the order of the nodes counts as well as the set.
    EXPECT_EQ(got.nodes, want);
    EXPECT_FALSE(got.truncated);
  }
}

TEST_P(GoldenTest, TrianglesAndTwoHopPaths) {
  for (const Value& c : expected("triangles").as_array()) {
    const auto& t = c.find("types")->as_array();
    const auto& l = c.find("labels")->as_array();
    const TriangleSpec spec{opt_text(t[0]), opt_text(t[1]), opt_text(t[2]),
                            opt_text(l[0]), opt_text(l[1]), opt_text(l[2])};
    EXPECT_EQ(count_triangles(*handle_, spec).value(), c.find("count")->as_u64());
  }
  ASSERT_TRUE(ensure_csr(*handle_).ok());
  // The spec below holds only a raw pointer to the snapshot, so this owner must outlive the
  // counting calls.
  const SnapshotPtr snap = load_snapshot(*handle_);
  lmdb::Txn txn = begin_read(s()).value();
  auto filter = [&](const Value& v) {
    if (v.is_null()) return TypeFilter{};
    // The inner value() requires the type name to exist in the catalog; a null yields the default
    // filter, which matches any type.
    return TypeFilter{true, get_type_id(s(), txn, v.as_string()).value().value()};
  };
  for (const Value& c : expected("two_hop").as_array()) {
    PathCountSpec spec{filter(*c.find("t1")), filter(*c.find("t2")), snap.get()};
    const uint64_t want = c.find("count")->as_u64();
    EXPECT_EQ(count_paths_in_rows(spec, 0, n()), want);
    // The block size is n / workers rounded up so that the blocks cover all rows: 10 rows and 4
    // workers give 13 / 4 = 3, and 4 * 3 reaches 10, where rounding down to 2 would leave two rows
    // out. The total must not depend on the split.
    for (size_t workers : {1, 3, 4})
      EXPECT_EQ(count_paths_parallel(workers, (n() + workers - 1) / workers, n(), spec).value(),
                want);
  }
}

// The values index the "graphs" array, so a graph added to the JSON is tested only once its index
// is listed here.
INSTANTIATE_TEST_SUITE_P(SeededGraphs, GoldenTest, ::testing::Values(0, 1, 2, 3));

// Kept apart from GoldenTest, whose SetUp would already have written a graph; here the nodes of
// the first load have to match the positions in the scores.
class ConvergedPageRank : public testing::GraphDb {};

TEST_F(ConvergedPageRank, MatchesIgraphWhereNoRankIsLost) {
  const Value& c = *golden().find("pagerank_converged");
  const Value& g = *c.find("graph");
  std::vector<testing::EdgeSpec> edges;
  for (const Value& e : g.find("edges")->as_array())
    edges.push_back({e.find("src")->as_u64(), e.find("dst")->as_u64()});
  load(g.find("n")->as_u64(), edges);
  // Iterations and damping come from the JSON, so they stay in step with the scores stored beside
  // them.
  const RankMap pr = page_rank(*handle_, static_cast<uint32_t>(c.find("iterations")->as_u64()),
                               static_cast<float>(c.find("damping")->to_double()))
                         .value();
  const auto& want = c.find("scores")->as_array();
  // Stops on a size mismatch before the loop looks up each position as a node id.
  ASSERT_EQ(pr.size(), want.size());
  for (size_t v = 0; v < want.size(); ++v)
    expect_near(pr.at(v), want[v].to_double(), 1e-5, "pagerank vs igraph");
}

}  // namespace
}  // namespace dadavid::core
