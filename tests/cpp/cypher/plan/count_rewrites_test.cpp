// Counts answered from the stored label and type counters at planning time,
// and the counts that must stay with the executor.
#include <gtest/gtest.h>

#include "plan_graph.h"

namespace dadavid::cypher {
namespace {

class CountRewrites : public testing::PlanGraph {
 protected:
  void SetUp() override {
    PlanGraph::SetUp();
    const auto people = add_nodes("Person", 5);
    add_nodes("Empty", 1);
    add_edge(people[0], people[1], "KNOWS");
    add_edge(people[1], people[2], "KNOWS");
    add_edge(people[2], people[2], "KNOWS");
  }
  // The plan's text when the count is answered from the counter, with the
  // column named as the RETURN clause names it.
  static std::string counted(std::string_view column, uint64_t n) {
    return "Project [_ret_agg_0 AS " + std::string(column) + "]\n  Project [" + std::to_string(n) +
           " AS _ret_agg_0]\n    SingleRow\n";
  }
};

TEST_F(CountRewrites, LabelAndTypeCounts) {
  const struct {
    std::string_view query;
    std::string expected;
  } cases[] = {
      {"MATCH (n:Person) RETURN count(*)", counted("count(*)", 5)},
      {"MATCH (n:Person) RETURN count(n) AS c", counted("c", 5)},
      {"MATCH (n:Person) RETURN count(*) AS c ORDER BY c LIMIT 3",
       "Limit skip=0 count=3\n  Sort [c ASC]\n" +
           std::string("    Project [_ret_agg_0 AS c]\n      Project [5 AS _ret_agg_0]\n"
                       "        SingleRow\n")},
      {"MATCH (n:Person) RETURN DISTINCT count(*) AS c",
       "Distinct [c]\n  Project [_ret_agg_0 AS c]\n    Project [5 AS _ret_agg_0]\n      "
       "SingleRow\n"},
      // Each relationship has one start node: the direction does not count.
      {"MATCH (a)-[:KNOWS]->(b) RETURN count(*) AS c", counted("c", 3)},
      {"MATCH (a)<-[r:KNOWS]-(b) RETURN count(r) AS c", counted("c", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(explain(c.query), c.expected) << c.query;
    // The row pipeline has no such operator: the counting plan stays.
    EXPECT_EQ(explain(c.query, true, true).find("SingleRow"), std::string::npos) << c.query;
  }
}

TEST_F(CountRewrites, CountsThatStayWithTheExecutor) {
  const std::string_view queries[] = {
      "MATCH (n:Person) RETURN count(n.name) AS c",
      "MATCH (n:Person) RETURN count(DISTINCT n) AS c",
      "MATCH (n:Person) RETURN sum(1) AS c",
      "MATCH (n:Person) RETURN count(*) AS c, count(n) AS d",
      "MATCH (n:Person) RETURN n.g AS g, count(*) AS c",
      "MATCH (n:Person) WHERE n.age > 1 RETURN count(*) AS c",
      "OPTIONAL MATCH (n:Person) RETURN count(*) AS c",
      "MATCH (n:Person), (m:Person) RETURN count(*) AS c",
      // A label never created and a label without nodes both read 0.
      "MATCH (n:Nobody) RETURN count(*) AS c",
      "MATCH (n) RETURN count(*) AS c",
      "MATCH (a)-[:KNOWS]-(b) RETURN count(*) AS c",
      "MATCH (a)-->(b) RETURN count(*) AS c",
      "MATCH (a:Person)-[:KNOWS]->(b) RETURN count(*) AS c",
      "MATCH (a)-[:KNOWS*2]->(b) RETURN count(*) AS c",
      "MATCH (a)-[:LIKES]->(b) RETURN count(*) AS c",
  };
  for (std::string_view q : queries) {
    const std::string tree = explain(q);
    EXPECT_EQ(tree.find("SingleRow"), std::string::npos) << q << "\n" << tree;
    // Counted by the executor: an aggregate, or the path-count operator that
    // a later step makes of a one-hop count.
    EXPECT_TRUE(tree.find("Aggregate") != std::string::npos ||
                tree.find("PathCount") != std::string::npos)
        << q << "\n" << tree;
  }
  // The count of a barrier's input is answered by the nested call.
  EXPECT_EQ(explain("MATCH (n:Person) WITH count(*) AS c RETURN c"),
            "Project [c]\n  Project [_ret_agg_0 AS c] [barrier]\n    Project [5 AS _ret_agg_0]\n   "
            "   SingleRow\n");
  EXPECT_EQ(explain("MATCH (n:Person) RETURN count(*) AS c", false),
            "Project [_ret_agg_0 AS c]\n  Aggregate group=[] agg=[count(count(*)) AS _ret_agg_0]\n"
            "    LabelScan n:Person\n");
}

TEST_F(CountRewrites, AMalformedStoredTypeIdLeavesTheCount) {
  put_raw(s().meta, "type:KNOWS", "abc");
  const std::string tree = explain("MATCH (a)-[:KNOWS]->(b) RETURN count(*) AS c");
  EXPECT_EQ(tree.find("SingleRow"), std::string::npos) << tree;
}

TEST_F(CountRewrites, ACountBeyondTheSignedRangeIsNotALiteral) {
  // Node ids start past the test's nodes; the label's counter is set by hand.
  put_raw(s().meta, "stats:l:0", core::testing::bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(explain("MATCH (n:Person) RETURN count(*) AS c").find("Aggregate"), std::string::npos);
  put_raw(s().meta, "stats:l:0",
          core::testing::bytes({0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(explain("MATCH (n:Person) RETURN count(*) AS c"), counted("c", 9223372036854775807u));
}

}  // namespace
}  // namespace dadavid::cypher
