// Which aggregates of a RETURN or ORDER BY share one aggregation item, and
// how a sort key names the columns it repeats, read off the EXPLAIN text.
#include <gtest/gtest.h>

#include "cypher/plan/explain/explain_text.h"
#include "plan_helpers.h"

namespace dadavid::cypher {
namespace {

std::string tree(std::string_view query) {
  PlanPtr plan = testing::logical_plan_of(query);
  return plan ? fmt_plan_tree(*plan) : "unplanned";
}

TEST(AggregateItems, EqualAggregatesShareOneItem) {
  const struct {
    std::string_view query;
    std::string_view aggregate_line;
  } cases[] = {
      {"MATCH (n) RETURN percentileCont(n.x, 0.5) AS a, percentileCont(n.x, 0.9) AS b",
       "agg=[percentileCont(n.x) AS _ret_agg_0, percentileCont(n.x) AS _ret_agg_1]"},
      {"MATCH (n) RETURN percentileCont(n.x, 0.5) AS a, percentileCont(n.x, 0.5) AS b",
       "agg=[percentileCont(n.x) AS _ret_agg_0]"},
      {"MATCH (n) RETURN sum(n.x) AS a, sum(DISTINCT n.x) AS b",
       "agg=[sum(n.x) AS _ret_agg_0, sum(n.x) AS _ret_agg_1]"},
      {"MATCH (n) RETURN avg(n.x) AS a, avg(n.x) + 1 AS b", "agg=[avg(n.x) AS _ret_agg_0]"},
      {"MATCH (n) RETURN count(n) AS a, count(DISTINCT n) AS b",
       "agg=[count(n) AS _ret_agg_0, count(DISTINCT n) AS _ret_agg_1]"},
      {"MATCH (n) RETURN count(*) + count(*) AS a", "agg=[count(count(*)) AS _ret_agg_0]"},
  };
  for (const auto& c : cases) {
    const std::string t = tree(c.query);
    EXPECT_NE(t.find(std::string(c.aggregate_line) + "\n"), std::string::npos) << c.query << "\n"
                                                                               << t;
  }
}

TEST(AggregateItems, SortKeysNameRepeatedColumns) {
  // Keys equal to items read the items' columns; no new aggregate.
  EXPECT_EQ(tree("MATCH (n) RETURN n.x AS x, count(*) AS c ORDER BY count(*), n.x DESC"),
            "Sort [c ASC, x DESC]\n"
            "  Project [n.x AS x, _ret_agg_0 AS c]\n"
            "    Aggregate group=[n.x] agg=[count(count(*)) AS _ret_agg_0]\n"
            "      LabelScan n:*\n");
  // An aggregate only ORDER BY writes gets its own prefix and counter, once
  // however often it is written.
  const std::string own =
      tree("MATCH (n) RETURN n.x AS x, count(*) AS c ORDER BY sum(n.y) + sum(n.y)");
  EXPECT_NE(own.find("agg=[count(count(*)) AS _ret_agg_0, sum(n.y) AS _ord_agg_0]\n"),
            std::string::npos)
      << own;
}

}  // namespace
}  // namespace dadavid::cypher
