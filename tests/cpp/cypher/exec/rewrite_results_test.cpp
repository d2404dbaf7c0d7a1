// The optimizer's rewrites that the row pipeline runs today return the same
// rows as the plan without them: each query runs with the row-pipeline
// switch on (steps 12 to 18 off) and off, over a graph with self-loops,
// parallel relationships and nodes reached along several routes.
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class RewriteResults : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    NodeId a = node({"A", "P"}, R"({"name": "a"})"), b = node({"B", "P"}, R"({"name": "b"})"),
           c = node({"P"}, R"({"name": "c"})"), d = node({"B"}, R"({"name": "d"})");
    edge(a, b, "T", R"({"w": 1})");
    edge(a, b, "T", R"({"w": 2})");
    edge(b, a, "T", R"({"w": 1})");
    edge(c, c, "T", R"({"w": 1})");
    edge(a, d, "T", R"({"w": 1})");
    edge(d, a, "T", R"({"w": 1})");
    edge(b, c, "U");
    edge(c, a, "U");
    edge(c, c, "U");
  }

  void expect_same_rows(std::string_view q, std::string_view rows) {
    const std::string reference = query(q, "{}", true);
    const std::string rewritten = query(q, "{}", false);
    EXPECT_EQ(rewritten, reference) << q;
    EXPECT_EQ(reference, rows) << q;
  }
};

// Steps 10 and 11 run under the switch too, so a re-rooted join is checked
// against rows worked out by hand: the join itself is not run.
TEST_F(RewriteResults, RerootedJoins) {
  const struct {
    std::string_view query;
    std::string_view rows;
  } cases[] = {
      // The parallel a->b relationships give two rows each.
      {"MATCH (x)-[:T]->(y) MATCH (y:P)-[:U]->(z) RETURN x.name, y.name, z.name",
       R"([["a","b","c"],["a","b","c"],["c","c","a"],["c","c","c"]])"},
      {"MATCH (x) MATCH (x:B) RETURN x.name", R"([["b"],["d"]])"},
      {"MATCH (x:A) MATCH (x) RETURN x.name", R"([["a"]])"},
      // Across two MATCH clauses a relationship may be used again (d->a).
      // The first chain, from every node, is walked back from the second's
      // z:B rows.
      {"MATCH (x)-[:T]->(y)-[:T]->(z) MATCH (z:B)-[:T]->(w) RETURN x.name, z.name, w.name",
       R"([["b","b","a"],["d","b","a"],["b","b","a"],["d","b","a"],["b","d","a"],)"
       R"(["d","d","a"]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query(c.query, "{}", true), c.rows) << c.query;
    EXPECT_EQ(query(c.query, "{}", false), c.rows) << c.query;
  }
}

TEST_F(RewriteResults, PrunedHops) {
  expect_same_rows("MATCH (x:A)-[:U]->(y:B) RETURN x.name", "[]");
  expect_same_rows("MATCH (x:A)-[:U]-(y:B) RETURN x.name", "[]");
  expect_same_rows("MATCH (x:B)-[:U]->(y:P) RETURN x.name, y.name", R"([["b","c"]])");
  expect_same_rows("MATCH (x:A)<-[:U]-(y:P) RETURN y.name", R"([["c"]])");
  expect_same_rows("MATCH (x:A:P)-[:T]->(y:B) RETURN y.name", R"([["b"],["b"],["d"]])");
  expect_same_rows("MATCH (x:B:P)-[:U]->(y:A) RETURN y.name", "[]");
}

TEST_F(RewriteResults, VariableLengthPatternProperties) {
  expect_same_rows("MATCH (x:A)-[:T*1..2 {w: 1}]->(y) RETURN y.name",
                   R"([["b"],["d"],["a"],["a"]])");
}

}  // namespace
}  // namespace dadavid::cypher::testing
