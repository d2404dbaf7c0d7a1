// The vector top-k leaf over the handle's vector index: rows of the nearest
// nodes in ascending distance, label and property filters (the later of
// two values on one property wins), the query values it refuses, a graph
// without embeddings giving no rows, and the index's errors passed on.
#include <gtest/gtest.h>

#include "core/vector/vector_index.h"
#include "cypher/exec/row/leaf.h"
#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

class VectorTopK : public NamedGraph {
 protected:
  void embed(NodeId id, std::vector<float> v) {
    ASSERT_TRUE(core::store_embedding(graph(), id, v).ok());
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
};

TEST_F(VectorTopK, WithoutEmbeddingsThereAreNoRows) {
  add("x", {"Doc"});
  EXPECT_EQ(top_k("[1.0, 2.0]"), "");
  EXPECT_EQ(top_k("null"), "");
}

TEST_F(VectorTopK, NearestNodesOfTheLabelThatPassTheFilters) {
  NodeId w = add("w", {"Doc"}, R"("lang": "en", "year": 2020)");
  NodeId x = add("x", {"Doc"}, R"("lang": "de", "year": 2020)");
  NodeId y = add("y", {"Doc"}, R"("lang": "de", "year": 2020.0)");
  NodeId z = add("z", {"Other"}, R"("lang": "de", "year": 2020)");
  embed(w, {1, 0});
  embed(x, {0.9f, 0.1f});
  embed(y, {0.8f, 0.3f});
  embed(z, {1, 0});
  EXPECT_EQ(top_k("[1, 0]"), "w|x|y");
  // `lang` given twice: the parameter, written later, wins; 2020 is not 2020.0.
  EXPECT_EQ(
      top_k("[1, 0]", {{"lang", "'en'"}, {"year", "2020"}, {"lang", "$lang"}}, R"({"lang": "de"})"),
      "x");
  EXPECT_EQ(top_k("[1, 0]", {{"lang", "null"}}), "");
}

TEST_F(VectorTopK, QueriesThatGiveNoRowsOrFail) {
  NodeId x = add("x", {"Doc"});
  embed(x, {1, 2, 3});
  struct Case {
    std::string_view query;
    std::string result;
  } cases[] = {
      {"null", ""},
      {"$q", ""},  // a null parameter
      {"[1, 'a']", "error: vector query elements must be numbers"},
      {"{a: 1}", "error: vector query must be a numeric vector"},
      {"'text'", "error: vector query must be a numeric vector"},
      {"1 / 0", "error: ArithmeticError: division by zero in 1 / 0"},
      {"[1.0]", "error: dimension mismatch: index expects 3, got 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(top_k(c.query, {}, R"({"q": null})"), c.result) << c.query;
}

}  // namespace
}  // namespace dadavid::cypher::testing
