// Aggregation through whole queries: each function's result and null rules,
// DISTINCT, grouping keys (numbers that are equal group together, nodes by
// id) and the order groups come out in, and failures of arguments, keys and
// percentiles ending the query instead of reading as null.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

struct QueryCase {
  std::string_view query;
  std::string_view expected;  // the result values, or "error: " and the message
  std::string_view params = "{}";
};

class Aggregation : public PipelineTest {
 protected:
  void run_cases(const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) EXPECT_EQ(query(c.query, c.params), c.expected) << c.query;
  }
};

TEST_F(Aggregation, FunctionsOverValuesOfMixedKinds) {
  run_cases({
      {"UNWIND [1, 'x', true, null] AS x RETURN count(x) AS c, count(*) AS n", "[[3,4]]"},
      {"UNWIND [1, 'x', true, null] AS x RETURN sum(x) AS s", "[[1]]"},
      {"UNWIND [2, 'x'] AS x RETURN avg(x) AS a", "[[2.0]]"},
      {"UNWIND [1, 'x', true, null] AS x RETURN collect(x) AS c", R"([[[1,"x",true]]])"},
      {"UNWIND [1, 2] AS x RETURN sum(x) AS s", "[[3]]"},
      {"UNWIND [1, 2.5] AS x RETURN sum(x) AS s", "[[3.5]]"},
      // Integer overflow goes on in floating point, as does an integer
      // beyond the signed range.
      {"UNWIND [9223372036854775807, 1] AS x RETURN sum(x) AS s", "[[9.223372036854776e+18]]"},
      {"UNWIND $xs AS x RETURN sum(x) AS s", "[[1.8446744073709552e+19]]",
       R"({"xs": [18446744073709551615]})"},
      {"UNWIND [9223372036854775807, 1, -2] AS x RETURN sum(x) AS s", "[[9.223372036854776e+18]]"},
      {"UNWIND ['a', 1] AS x RETURN min(x) AS lo, max(x) AS hi", R"([["a",1]])"},
      {"UNWIND [3, null, 1.5, 2] AS x RETURN min(x) AS lo, max(x) AS hi", "[[1.5,3]]"},
      {"UNWIND [date('2024-05-01'), date('2023-01-09')] AS d RETURN toString(min(d)) AS lo",
       R"([["2023-01-09"]])"},
      // Ties keep the value seen first.
      {"UNWIND [1.0, 1] AS x RETURN min(x) AS lo, max(x) AS hi", "[[1.0,1.0]]"},
      {"UNWIND [5] AS x RETURN stDev(x) AS s, stDevP(x) AS p", "[[0.0,0.0]]"},
      {"UNWIND [2, 4] AS x RETURN stDevP(x) AS p, stDev(x) AS s", "[[1.0,1.4142135623730951]]"},
      {"UNWIND [1, 2, 3, 4] AS x RETURN percentileDisc(x, 0.5) AS d, percentileCont(x, 0.5) AS c",
       "[[2.0,2.5]]"},
      {"UNWIND [4, 1, 3, 2] AS x RETURN percentileDisc(x, 0) AS lo, percentileDisc(x, 1) AS hi",
       "[[1.0,4.0]]"},
      {"UNWIND [10, 'x', 20] AS x RETURN percentileCont(x, $p) AS c", "[[15.0]]", R"({"p": 0.5})"},
  });
}

TEST_F(Aggregation, DistinctTakesEqualNumbersOnce) {
  run_cases({
      {"UNWIND [1, 1.0, null] AS x RETURN count(DISTINCT x) AS c", "[[1]]"},
      {"UNWIND [2, 1, 2.0, 'a', 'a', 1] AS x RETURN collect(DISTINCT x) AS c", R"([[[2,1,"a"]]])"},
      // The first of equal values is the one taken: 1 and 2.0.
      {"UNWIND [1, 1, 2.0, 2] AS x RETURN sum(DISTINCT x) AS s, avg(DISTINCT x) AS a",
       "[[3.0,1.5]]"},
      {"UNWIND [2, 2, 4] AS x RETURN stDevP(DISTINCT x) AS p", "[[1.0]]"},
  });
}

// An aggregate over no rows: one row without grouping items, none with.
TEST_F(Aggregation, EmptyInput) {
  run_cases({
      {"UNWIND [] AS x RETURN count(x) AS c, count(*) AS n, sum(x) AS s, avg(x) AS a, "
       "min(x) AS lo, max(x) AS hi, collect(x) AS l, stDev(x) AS sd, stDevP(x) AS sp, "
       "percentileDisc(x, 0.5) AS pd, percentileCont(x, 0.5) AS pc",
       "[[0,0,0,null,null,null,[],0.0,0.0,null,null]]"},
      {"UNWIND [null, null] AS x RETURN count(x) AS c, count(*) AS n, sum(x) AS s, avg(x) AS a, "
       "collect(x) AS l, percentileCont(x, 0.5) AS pc",
       "[[0,2,0,null,[],null]]"},
      {"UNWIND [] AS x RETURN x, count(*) AS n", "[]"},
  });
}

TEST_F(Aggregation, GroupingKeys) {
  run_cases({
      // 2 and 2.0 are one group, shown with the first row's value.
      {"UNWIND [2, 2.0, 3] AS x RETURN x, count(*) AS n", "[[2,2],[3,1]]"},
      {"UNWIND [2.0, 2, 3] AS x RETURN x, count(*) AS n", "[[2.0,2],[3,1]]"},
      {"UNWIND [1, 1.0, 1.5, 0.0, -0.0, 0] AS x RETURN x, count(*) AS n",
       "[[1.5,1],[0.0,3],[1,2]]"},
      // Key texts order the groups: "N10" before "N9", floats ("F") and
      // non-numbers ("J") before integers.
      {"UNWIND [9, 10, 'a', 0.5, null] AS x RETURN x, count(*) AS n",
       R"([[0.5,1],["a",1],[null,1],[10,1],[9,1]])"},
      // Lists whose numbers are equal are one key, as the numbers are.
      {"UNWIND [[1, 2], [1, 2], [1.0, 2]] AS x RETURN x, count(*) AS n", "[[[1,2],3]]"},
      // Two items: by the first part, then the next.
      {"UNWIND [[1, 'b'], [1, 'a'], [1.0, 'a'], [0.5, 'a']] AS p "
       "WITH p[0] AS k, p[1] AS s RETURN k, s, count(*) AS n",
       R"([[0.5,"a",1],[1,"a",2],[1,"b",1]])"},
      {"UNWIND [1, 2, 3, 4, 5] AS x RETURN x % 2 AS odd, collect(x) AS xs, sum(x) AS s",
       "[[0,[2,4],6],[1,[1,3,5],9]]"},
  });
}

TEST_F(Aggregation, GroupsOfNodesComeByTheirIdsText) {
  std::vector<NodeId> ids;
  write_graph([&](GraphWriter& w) {
    for (int i = 0; i < 12; ++i) ids.push_back(w.node({"P"}, R"({"v": 1})"));
    for (int i = 0; i < 12; ++i) w.edge(ids[i], ids[i % 3]);
  });
  PlanPtr plan = plan_of("MATCH (a:P)-[:T]->(b) RETURN b, count(*) AS n");
  ASSERT_TRUE(plan);
  auto rows = run_plan(*plan, context(schema_of(*plan)));
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<std::string> keys;
  for (NodeId id : {ids[0], ids[1], ids[2]}) keys.push_back("@n" + std::to_string(id) + " N4");
  std::sort(keys.begin(), keys.end());
  std::string expected;
  for (const std::string& k : keys) expected += (expected.empty() ? "" : "|") + k;
  EXPECT_EQ(render_slots(*rows, {"b", "n"}), expected);
}

// Grouping by node properties (read for a whole batch at once) and by the
// nodes themselves, with the aggregates sorted and projected further.
TEST_F(Aggregation, OverNodes) {
  write_graph([&](GraphWriter& w) {
    w.node({"P"}, R"({"city": "Oslo", "age": 30, "name": "Al"})");
    w.node({"P"}, R"({"city": "Rome", "age": 40, "name": "Bo"})");
    w.node({"P"}, R"({"city": "Oslo", "age": 50, "name": "Cy"})");
    w.node({"P"}, R"({"age": 60, "name": "Di"})");
  });
  run_cases({
      {"MATCH (n:P) RETURN n.city AS city, count(*) AS c, avg(n.age) AS a ORDER BY c DESC, city",
       R"([["Oslo",2,40.0],["Rome",1,40.0],[null,1,60.0]])"},
      {"MATCH (n:P) RETURN n.city, collect(n.name) AS names",
       R"([["Oslo",["Al","Cy"]],["Rome",["Bo"]],[null,["Di"]]])"},
      {"MATCH (n:P) WITH n, n.age / 10 AS d RETURN n.name AS name, sum(d) AS s ORDER BY s LIMIT 2",
       R"([["Al",3],["Bo",4]])"},
      {"MATCH (n:P) WITH n.city AS city, max(n.age) AS oldest WHERE oldest > 45 RETURN city",
       R"([["Oslo"],[null]])"},
  });
}

TEST_F(Aggregation, FailuresEndTheQuery) {
  run_cases({
      {"UNWIND [1, 0] AS d RETURN sum(10 / d) AS s",
       "error: ArithmeticError: division by zero in 10 / 0"},
      {"UNWIND [1, 0] AS d RETURN 10 / d AS k, count(*) AS n",
       "error: ArithmeticError: division by zero in 10 / 0"},
      {"UNWIND [1, 2] AS x RETURN percentileCont(x, 1.5) AS p",
       "error: ArgumentError(NumberOutOfRange): percentile must be in [0.0, 1.0]"},
      // Checked even when the group has no numbers.
      {"UNWIND [] AS x RETURN percentileCont(x, -0.1) AS p",
       "error: ArgumentError(NumberOutOfRange): percentile must be in [0.0, 1.0]"},
      {"UNWIND [1] AS x RETURN percentileDisc(x, 'a') AS p",
       "error: percentileDisc(): percentile must be a number"},
      {"UNWIND [1] AS x RETURN percentileCont(x, null) AS p",
       "error: percentileCont(): percentile must be a number"},
  });
}

}  // namespace
}  // namespace dadavid::cypher::testing
