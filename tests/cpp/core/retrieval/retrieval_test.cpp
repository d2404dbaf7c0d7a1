// Retrieval: rank fusion on its own (ties, weights, rrf_k, a missing leg),
// then both entry points on a small graph with text and embeddings: the
// distance cut, hops, the node cap and the edges among the reached nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../algo/graph_fixture.h"
#include "core/fts/fts_index.h"
#include "core/fts/text_search.h"
#include "core/retrieval/rank_fusion.h"
#include "core/retrieval/retrieve.h"
#include "core/vector/vector_index.h"

namespace dadavid::core {
namespace {

using Kind = RetrievalError::Kind;

struct FusionCase {
  const char* name;
  LegRanks vector, text;
  FusionStrategy fusion;
  uint64_t vector_k, text_k;
  std::vector<FusedSeed> expected;
};

TEST(RankFusion, ScoresAndSeedOrder) {
  const FusionStrategy rrf60 = FusionStrategy::rrf(60);
  const FusionStrategy halves = FusionStrategy::weighted_sum(0.5f, 0.5f);
  const FusionCase cases[] = {
      {"both legs outrank one",
       {{7, 0}},
       {{7, 2}, {9, 0}},
       rrf60,
       10,
       10,
       {{7, 1.0f / 61.0f + 1.0f / 63.0f}, {9, 1.0f / 61.0f}}},
      {"equal scores go lowest id first",
       {{5, 0}},
       {{3, 0}},
       rrf60,
       10,
       10,
       {{3, 1.0f / 61.0f}, {5, 1.0f / 61.0f}}},
      {"first in both legs", {{4, 0}}, {{4, 0}}, rrf60, 10, 10, {{4, 2.0f * (1.0f / 61.0f)}}},
      {"rrf_k 0 gives the first position 1",
       {},
       {{1, 0}, {2, 1}},
       FusionStrategy::rrf(0),
       10,
       10,
       {{1, 1.0f}, {2, 0.5f}}},
      {"only the text leg",
       {},
       {{8, 2}, {6, 0}},
       rrf60,
       0,
       10,
       {{6, 1.0f / 61.0f}, {8, 1.0f / 63.0f}}},
      {"only the vector leg",
       {{2, 1}, {1, 0}},
       {},
       rrf60,
       10,
       0,
       {{1, 1.0f / 61.0f}, {2, 1.0f / 62.0f}}},
      // 0.5 x 10/10 + 0.5 x 3/4, and 0.5 x 1/4 alone.
      {"weighted sum by position",
       {{1, 0}},
       {{1, 1}, {2, 3}},
       halves,
       10,
       4,
       {{1, 0.875f}, {2, 0.125f}}},
      {"weights apply per leg",
       {{1, 0}},
       {{2, 0}},
       FusionStrategy::weighted_sum(0.25f, 0.75f),
       10,
       10,
       {{2, 0.75f}, {1, 0.25f}}},
      // A k of 0 counts as 1, so the first position still scores its weight.
      {"a k of 0 counts as 1", {{3, 0}}, {}, halves, 0, 10, {{3, 0.5f}}},
      {"no candidate", {}, {}, rrf60, 10, 10, {}},
  };
  for (const FusionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fuse_ranks(c.vector, c.text, c.fusion, c.vector_k, c.text_k), c.expected);
  }
}

TEST(RankFusion, SinglePrecisionAndNaNWeights) {
  // The 32-bit quotient, not the 64-bit one rounded later.
  const auto one = fuse_ranks({}, {{1, 0}}, FusionStrategy::rrf(60), 10, 10);
  EXPECT_EQ(static_cast<double>(one[0].score), 0.016393441706895828);
  // 0.5 x 1 + 0.5 x 0.9 in floats is not 0.95 in doubles.
  const auto mixed =
      fuse_ranks({{1, 0}}, {{1, 1}}, FusionStrategy::weighted_sum(0.5f, 0.5f), 10, 10);
  EXPECT_EQ(static_cast<double>(mixed[0].score), 0.949999988079071);
  // A NaN weight must not break the order: NaN scores come last, by id.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto odd =
      fuse_ranks({{5, 0}, {4, 1}}, {{9, 0}}, FusionStrategy::weighted_sum(nan, 0.5f), 10, 10);
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[0], (FusedSeed{9, 0.5f}));
  EXPECT_EQ(odd[1].node, 4u);
  EXPECT_EQ(odd[2].node, 5u);
  EXPECT_TRUE(std::isnan(odd[1].score) && std::isnan(odd[2].score));
}

// Five documents with embeddings under squared Euclidean distance, so the
// distances to [1, 0] are exact: n0 0, n1 0.4, n2 2, n3 4 (n4 has none).
//   n0 -> n1 twice, n1 -> n1, n1 -> n2, n2 -> n3, n3 -> n0, n4 -> n0
class RetrievalTest : public testing::GraphDb {
 protected:
  void SetUp() override {
    GraphDb::SetUp();
    const char* bodies[] = {"graph database engine", "graph theory", "cooking recipes",
                            "database tuning", "garden"};
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      for (const char* body : bodies) {
        n.push_back(
            DADAVID_TRY(insert_node(s(), t, {"Doc"}, json::Value::object({{"body", body}}))));
        d.new_nodes.push_back(n.back());
      }
      return n.size();
    });
    const std::pair<int, int> links[] = {{0, 1}, {0, 1}, {1, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}};
    for (auto [a, b] : links) e.push_back(add_edge(n[a], n[b], "R"));
    ASSERT_TRUE(create_fts_index(*handle_, "Doc", "body", text::Language::English).ok());
    ASSERT_TRUE(
        configure_vector_options(*handle_, {VectorMetric::L2, VectorQuantization::Float32}).ok());
    const std::vector<float> embeddings[] = {{1, 0}, {0.8f, 0.6f}, {0, 1}, {-1, 0}};
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(store_embedding(*handle_, n[i], embeddings[i]).ok());
  }

  RetrievalResult vector(float max_distance, uint8_t hops, std::optional<uint64_t> cap = {}) {
    auto r = vector_retrieve(*handle_, query, {cap, 4, max_distance, hops});
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : RetrievalResult{};
  }
  RetrievalResult hybrid(std::vector<float> v, std::string_view text, const HybridParams& p) {
    auto r = hybrid_retrieve(*handle_, v, text, p);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : RetrievalResult{};
  }
  std::string hybrid_error(std::vector<float> v, std::string_view text, const HybridParams& p) {
    auto r = hybrid_retrieve(*handle_, v, text, p);
    return r.ok() ? "no error" : r.error().message();
  }
  static HybridParams hops0() {
    HybridParams p;
    p.hops = 0;
    return p;
  }
  static std::vector<EdgeId> sorted(std::vector<EdgeId> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::vector<NodeId> n;
  std::vector<EdgeId> e;
  const std::vector<float> query{1, 0};
};

TEST_F(RetrievalTest, VectorSeedsByDistanceCutAndHops) {
  // Hops 0: the seeds and the relationships among them only.
  RetrievalResult two = vector(0.5f, 0);
  EXPECT_EQ(two.nodes, (std::vector<NodeId>{n[0], n[1]}));
  EXPECT_EQ(sorted(two.edges), (std::vector<EdgeId>{e[0], e[1], e[2]}));
  EXPECT_EQ(two.scores.at(n[0]), 0.0f);
  EXPECT_NEAR(two.scores.at(n[1]), 0.4f, 1e-6);
  EXPECT_FALSE(two.truncated);

  // One seed; hop 1 reaches n1 (no score: not a seed), hop 2 n2. The edge
  // n1 -> n2 joins only when n2 is reached; n3 -> n0 and n4 -> n0 never do.
  RetrievalResult one = vector(0.1f, 1);
  EXPECT_EQ(one.nodes, (std::vector<NodeId>{n[0], n[1]}));
  EXPECT_EQ(sorted(one.edges), (std::vector<EdgeId>{e[0], e[1], e[2]}));
  EXPECT_EQ(one.scores.size(), 1u);
  RetrievalResult far = vector(0.1f, 2);
  EXPECT_EQ(far.nodes, (std::vector<NodeId>{n[0], n[1], n[2]}));
  EXPECT_EQ(sorted(far.edges), (std::vector<EdgeId>{e[0], e[1], e[2], e[3]}));
  // Three hops close the cycle back to n0.
  RetrievalResult all = vector(0.1f, 3);
  EXPECT_EQ(all.nodes.size(), 4u);
  EXPECT_EQ(sorted(all.edges), (std::vector<EdgeId>{e[0], e[1], e[2], e[3], e[4], e[5]}));

  // Every hit beyond the cut: an empty result, not an error.
  RetrievalResult none = vector(-1.0f, 2);
  EXPECT_TRUE(none.nodes.empty() && none.edges.empty() && none.scores.empty());
}

TEST_F(RetrievalTest, TheNodeCapKeepsTheBestSeeds) {
  // Seeds in distance order n0, n1, n2; a cap of 2 keeps n0 and n1.
  RetrievalResult capped = vector(3.0f, 2, 2);
  EXPECT_EQ(capped.nodes, (std::vector<NodeId>{n[0], n[1]}));
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.scores.count(n[2]), 0u);
  // Cut during expansion: n0 is the only seed, the cap bites at hop 2.
  RetrievalResult grown = vector(0.1f, 2, 2);
  EXPECT_EQ(grown.nodes, (std::vector<NodeId>{n[0], n[1]}));
  EXPECT_TRUE(grown.truncated);

  HybridParams p = hops0();
  p.max_nodes = 1;
  RetrievalResult one = hybrid(query, "database", p);
  // n0 is first in the vector leg and in the text leg's top two.
  EXPECT_EQ(one.nodes, (std::vector<NodeId>{n[0]}));
  EXPECT_EQ(one.scores.size(), 1u);
  EXPECT_TRUE(one.truncated);
  EXPECT_TRUE(one.edges.empty());
}

TEST_F(RetrievalTest, HybridFusesTheLegsByRank) {
  const auto text_hits = search_text(s(), "database", {std::nullopt, std::nullopt, 10}).value();
  ASSERT_EQ(text_hits.size(), 2u);
  const NodeId text_first = text_hits[0].node, text_second = text_hits[1].node;

  // Text alone: every score is 1 / (p + rrf_k + 1).
  RetrievalResult text_only = hybrid({}, "database", hops0());
  EXPECT_EQ(text_only.scores.at(text_first), 1.0f / 61.0f);
  EXPECT_EQ(text_only.scores.at(text_second), 1.0f / 62.0f);
  EXPECT_EQ(text_only.nodes, (std::vector<NodeId>{n[0], n[3]}));
  // n3 -> n0 is the one relationship between the two.
  EXPECT_EQ(text_only.edges, (std::vector<EdgeId>{e[5]}));

  // Both legs, the vector leg cut to n0 and n1 by distance; rrf_k 10.
  HybridParams p = hops0();
  p.max_distance = 0.5f;
  p.fusion = FusionStrategy::rrf(10);
  RetrievalResult both = hybrid(query, "database", p);
  EXPECT_EQ(both.nodes, (std::vector<NodeId>{n[0], n[1], n[3]}));
  const uint64_t n0_text = text_first == n[0] ? 0 : 1;
  EXPECT_EQ(both.scores.at(n[0]), 1.0f / 11.0f + 1.0f / (n0_text + 11.0f));
  EXPECT_EQ(both.scores.at(n[1]), 1.0f / 12.0f);
  EXPECT_EQ(both.scores.at(n[3]), 1.0f / ((1 - n0_text) + 11.0f));

  // Weighted: vector_k 10 and text_k 4 give n0 0.5 + 0.5 x (4 - p) / 4.
  p.fusion = FusionStrategy::weighted_sum(0.5f, 0.5f);
  p.text_k = 4;
  RetrievalResult weighted = hybrid(query, "database", p);
  EXPECT_EQ(weighted.scores.at(n[0]), n0_text == 0 ? 1.0f : 0.875f);
  EXPECT_EQ(weighted.scores.at(n[1]), 0.45f);

  // A vector_k of 0 leaves the vector leg out.
  p.vector_k = 0;
  EXPECT_EQ(hybrid(query, "database", p).scores.count(n[1]), 0u);
}

TEST_F(RetrievalTest, MissingQueryAndFailingLegs) {
  HybridParams p;
  const std::string missing = "at least one of the text query or the query vector is required";
  EXPECT_EQ(hybrid_error({}, "", p), missing);
  HybridParams no_k = p;
  no_k.vector_k = 0;
  EXPECT_EQ(hybrid_error(query, "", no_k), missing);
  no_k.text_k = 0;
  EXPECT_EQ(hybrid_error(query, "graph", no_k), missing);
  auto r = hybrid_retrieve(*handle_, {}, "", p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, Kind::MissingQuery);

  // Blanks are not an empty text: the text leg runs and fails.
  EXPECT_EQ(hybrid_error({}, "  \t", p), "text search error: text query must not be empty");
  EXPECT_EQ(hybrid_error({1, 0, 0}, "graph", p),
            "vector index error: dimension mismatch: index expects 2, got 3");
  HybridParams no_index = p;
  no_index.text_label = "Nope";
  EXPECT_EQ(hybrid_error(query, "graph", no_index),
            "text search error: no text index found for label Nope");
}

// A fresh database has neither embeddings nor text indexes; the vector leg
// runs first, so its failure is the one reported.
using EmptyRetrievalTest = testing::GraphDb;

TEST_F(EmptyRetrievalTest, LegsFailWithTheirOwnWrapping) {
  const std::vector<float> v{1, 0};
  auto vector_first = hybrid_retrieve(*handle_, v, "graph", HybridParams{});
  ASSERT_FALSE(vector_first.ok());
  EXPECT_EQ(vector_first.error().kind, Kind::Vector);
  EXPECT_EQ(vector_first.error().message(),
            "vector index error: vector index is empty: this graph has no stored embeddings, "
            "upsert vectors before searching");
  auto text = hybrid_retrieve(*handle_, {}, "graph", HybridParams{});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, Kind::Text);
  EXPECT_EQ(text.error().message(), "text search error: no text indexes exist in this graph");
  auto plain = vector_retrieve(*handle_, {}, VectorRetrieveParams{});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, Kind::Vector);
}

}  // namespace
}  // namespace dadavid::core
