// The vector top-k leaf over a stand-in vector index registered in the
// handle's extension map: what it asks the index (the query narrowed to
// 32-bit floats, k, label, the filters with the later of two values), the
// rows it makes of the hits, the query values it refuses, and the index's
// answers it passes on or, for an empty index, turns into no rows. Without
// a registered index every search fails with a clear message.
#include <gtest/gtest.h>

#include "cypher/exec/row/leaf.h"
#include "cypher/exec/row/vector_search.h"
#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

class FakeIndex final : public VectorIndexSearch {
 public:
  VectorHits search(std::span<const float> query, const VectorSearchRequest& request) override {
    ++searches;
    last_query.assign(query.begin(), query.end());
    last_request = request;
    if (answer) return err(*answer);
    return hits;
  }

  int searches = 0;
  std::vector<float> last_query;
  VectorSearchRequest last_request;
  std::vector<VectorHit> hits;
  std::optional<VectorError> answer;
};

class VectorTopK : public NamedGraph {
 protected:
  void install() {
    index = std::make_shared<FakeIndex>();
    std::lock_guard lock(graph().extensions->mutex);
    graph().extensions->states[kVectorIndexExtension] = index;
  }

  std::string top_k(std::string_view query,
                    std::vector<std::pair<std::string, std::string>> filters = {},
                    std::string_view params = "{}") {
    LP::VectorTopK op;
    op.variable = "v";
    op.label = "Doc";
    op.query = expr(query);
    op.k = 3;
    for (auto& [name, value] : filters)
      op.prop_filters.push_back(PropertyFilter{name, expr(value)});
    EntityCachesScope caches;
    auto rows =
        eval_leaf(LogicalPlan(std::move(op)), context(std::make_shared<RowSchema>(), params));
    if (!rows.ok()) return "error: " + rows.error();
    std::string out;
    for (const Row& r : *rows) {
      out += (out.empty() ? "" : "|") + slot_text(row_get(r, "v"));
      if (r.extras.size() != 1) out += "+extra";
    }
    return out;
  }

  std::shared_ptr<FakeIndex> index;
};

TEST_F(VectorTopK, WithoutAVectorIndexTheSearchFailsClearly) {
  EXPECT_EQ(top_k("[1.0, 2.0]"), "error: " + std::string(kVectorIndexUnavailable));
  EXPECT_EQ(top_k("null"), "");  // no search is made
}

TEST_F(VectorTopK, HitsBecomeRowsOfTheNodeInHitOrder) {
  NodeId x = add("x"), y = add("y");
  install();
  index->hits = {{y, 0.5f}, {x, 0.75f}};
  EXPECT_EQ(top_k("[1, -2, 0.1]", {{"lang", "'en'"}, {"year", "2020"}, {"lang", "$lang"}},
                  R"({"lang": "de"})"),
            "y|x");
  EXPECT_EQ(index->last_query, (std::vector<float>{1.0f, -2.0f, 0.1f}));
  EXPECT_EQ(index->last_request.k, 3u);
  EXPECT_EQ(index->last_request.label, "Doc");
  EXPECT_FALSE(index->last_request.rescore_factor);
  ASSERT_TRUE(index->last_request.property_filters);
  const auto& filters = *index->last_request.property_filters;
  EXPECT_EQ(filters.size(), 2u);
  EXPECT_EQ(value_json_text(filters.at("lang")), R"("de")");
  EXPECT_EQ(value_json_text(filters.at("year")), "2020");
  // Without filters the request has none; an empty list is still searched.
  EXPECT_EQ(top_k("[]"), "y|x");
  EXPECT_FALSE(index->last_request.property_filters);
  EXPECT_TRUE(index->last_query.empty());
}

TEST_F(VectorTopK, QueriesAndIndexAnswersThatGiveNoRowsOrFail) {
  install();
  struct Case {
    std::string_view query;
    std::optional<VectorError> answer;
    std::string result;
    int searches;  // made by this case
  };
  const Case cases[] = {
      {"null", std::nullopt, "", 0},
      {"$q", std::nullopt, "", 0},  // a null parameter
      {"[1, 'a']", std::nullopt, "error: vector query elements must be numbers", 0},
      {"{a: 1}", std::nullopt, "error: vector query must be a numeric vector", 0},
      {"'text'", std::nullopt, "error: vector query must be a numeric vector", 0},
      {"1 / 0", std::nullopt, "error: ArithmeticError: division by zero in 1 / 0", 0},
      {"[1.0]",
       VectorError{VectorError::Kind::EmptyIndex,
                   "vector index is empty: this graph has no stored embeddings, upsert vectors "
                   "before searching"},
       "", 1},
      {"[1.0]", VectorError{VectorError::Kind::Other, "dimension mismatch: index expects 3, got 1"},
       "error: dimension mismatch: index expects 3, got 1", 1},
  };
  for (const Case& c : cases) {
    index->answer = c.answer;
    const int before = index->searches;
    EXPECT_EQ(top_k(c.query, {}, R"({"q": null})"), c.result) << c.query;
    EXPECT_EQ(index->searches - before, c.searches) << c.query;
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
