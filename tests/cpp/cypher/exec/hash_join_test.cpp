// The hash join: which rows join (key texts, so 2 joins 2.0 and null joins
// null), the cross product, the left outer form, label scans of join
// variables restricted to what the side run first found, errors of either
// side, and output split over pulls.
#include <gtest/gtest.h>

#include "named_graph.h"

namespace dadavid::cypher::testing {
namespace {

class HashJoins : public NamedGraph {
 protected:
  static PlanPtr join(PlanPtr probe, PlanPtr build) {
    return make_plan(LP::HashJoin{std::move(probe), std::move(build)});
  }
  static PlanPtr optional(PlanPtr input, std::vector<std::string> null_vars) {
    return make_plan(LP::OptionalMatch{std::move(input), std::move(null_vars)});
  }
  // Rows binding x and a tag from a list of [x, tag] pairs.
  static PlanPtr pairs(std::string_view list, std::string tag) {
    return with(unwind(single(), list, "p"), {{"x", "p[0]"}, {std::move(tag), "p[1]"}});
  }
};

TEST_F(HashJoins, RowsJoinOnTheKeyTextsOfTheCommonVariables) {
  // Tags: probe rows 11.., build rows 21...
  const std::string_view probe = "[[1, 11], [2, 12], [2.0, 13], [null, 14], ['x', 15]]";
  const std::string_view build = "[[2, 21], [null, 22], ['x', 23], ['x', 24], [3, 25]]";
  struct Case {
    std::string_view name;
    bool outer;
    std::string rows;
  };
  // x comes from the build side (2.0 joined with 2 shows 2), the rows in
  // probe order and, per probe row, in build order.
  const Case cases[] = {
      {"inner", false, R"(2 12 21|2 13 21|null 14 22|"x" 15 23|"x" 15 24)"},
      {"outer", true, R"(1 11 null|2 12 21|2 13 21|null 14 22|"x" 15 23|"x" 15 24)"},
  };
  for (const Case& c : cases) {
    PlanPtr b = pairs(build, "y");
    if (c.outer) b = optional(std::move(b), {"x", "y"});
    EXPECT_EQ(rows_of(*join(pairs(probe, "z"), std::move(b)), {"x", "z", "y"}), c.rows) << c.name;
  }
}

TEST_F(HashJoins, WithoutACommonVariableTheJoinIsTheCrossProduct) {
  PlanPtr plan = join(unwind(single(), "[1, 2]", "a"), unwind(single(), "['u', 'v']", "b"));
  EXPECT_EQ(rows_of(*plan, {"a", "b"}), R"(1 "u"|1 "v"|2 "u"|2 "v")");
  // An empty build side: nothing, or each probe row once in the outer form.
  EXPECT_EQ(rows_of(*join(unwind(single(), "[1, 2]", "a"), unwind(single(), "[]", "b")), {"a"}),
            "");
  EXPECT_EQ(
      rows_of(*join(unwind(single(), "[1, 2]", "a"), optional(unwind(single(), "[]", "b"), {"b"})),
              {"a", "b"}),
      "1 null|2 null");
}

TEST_F(HashJoins, TheOuterFormKeepsUnmatchedProbeRowsOnce) {
  // An optional variable the probe row binds keeps its value; a probe row
  // without the key variable is dropped, not filled.
  PlanPtr build = optional(pairs("[[1, 21]]", "y"), {"x", "y", "z"});
  EXPECT_EQ(rows_of(*join(pairs("[[1, 11], [5, 12]]", "z"), std::move(build)), {"x", "z", "y"}),
            "1 11 21|5 12 null");
  PlanPtr keyless = filter(optional(scan("x", "Nope"), {}), "true");
  EXPECT_EQ(
      rows_of(*join(std::move(keyless), optional(pairs("[[1, 21]]", "y"), {"y"})), {"x", "y"}), "");
  // The empty build side of the outer form.
  EXPECT_EQ(rows_of(*join(pairs("[[1, 11], [2, 12]]", "z"), optional(pairs("[]", "y"), {"x", "y"})),
                    {"x", "z", "y"}),
            "1 11 null|2 12 null");
}

TEST_F(HashJoins, NodeKeysJoinTheSameNodeAndTheOuterFormScansEveryProbeNode) {
  NodeId a = add("a", {"P"}), b = add("b", {"P"}), c = add("c", {"P", "Q"});
  add("d", {"Q"});
  link(a, c, "ac");
  link(b, c, "bc");
  link(c, c, "cc");
  // MATCH (n:P)-[r]->(m), (m:Q): the build side's m restricts the probe.
  PlanPtr inner = join(scan("m", "P"), hop(scan("n", "P"), "n", "r", "m"));
  EXPECT_EQ(rows_of(*inner, {"m", "n", "r"}), "c a ac|c b bc|c c cc");
  // Outer: every m of the probe scan appears, unmatched ones with nulls.
  PlanPtr outer = join(scan("m", "Q"), optional(hop(scan("n", "P"), "n", "r", "m"), {"n", "r"}));
  EXPECT_EQ(rows_of(*outer, {"m", "n", "r"}), "c a ac|c b bc|c c cc|d null null");
}

TEST_F(HashJoins, ABuildSideStartingAtTheKeyRunsOverTheProbeRowsNodesOnly) {
  NodeId a = add("a", {"P"}), b = add("b", {"P"}), c = add("c", {"P"});
  link(a, c, "ac");
  link(b, c, "bc");
  // The build side fails on any node but c: read first, the probe rows
  // bind x to c alone, and the build side's scan of x reads c only.
  const std::string only_c = "CASE WHEN x.name = 'c' THEN true ELSE 1 / 0 = 1 END";
  PlanPtr inner = join(hop(scan("n", "P"), "n", "r", "x"), filter(scan("x", "P"), only_c));
  EXPECT_EQ(rows_of(*inner, {"x", "n", "r"}), "c a ac|c b bc");
  // No probe row: the build side never runs.
  PlanPtr none = join(filter(hop(scan("n", "P"), "n", "r", "x"), "n.name = 'z'"),
                      filter(scan("x", "P"), "1 / 0 = 1"));
  EXPECT_EQ(rows_of(*none, {"x"}), "");
  // A probe side starting at the key too: the build side runs first, whole.
  PlanPtr build_first = join(scan("x", "P"), filter(scan("x", "P"), only_c));
  EXPECT_EQ(rows_of(*build_first, {"x"}), "error: ArithmeticError: division by zero in 1 / 0");
}

TEST_F(HashJoins, RestrictionsKeepTheRowsWhoseExpansionReachesAListedNode) {
  NodeId a = add("a", {"P"}), b = add("b", {"P"}), c = add("c", {"P"});
  link(a, b, "ab");
  link(a, c, "ac");
  link(b, c, "bc");
  const ScanRestrictions only_c{{"y", {c}}};
  const auto rows = [&](const LogicalPlan& plan) {
    EntityCachesScope caches;
    PullContext ctx = context(schema_of(plan));
    StatePtr root = lower_plan(plan, only_c);
    RowBatch out;
    auto done = pull_to_end(*root, ctx, out);
    return done.ok() ? joined(row_texts(out, {"x", "r", "y"})) : "error: " + done.error();
  };
  EXPECT_EQ(rows(*hop(scan("x", "P"), "x", "r", "y")), "a ac c|b bc c");
  // Under a Limit every row counts: nothing is restricted.
  PlanPtr limited = make_plan(LP::Limit{hop(scan("x", "P"), "x", "r", "y"), 0, 10});
  EXPECT_EQ(rows(*limited), "a ab b|a ac c|b bc c");
}

TEST_F(HashJoins, ErrorsOfEitherSideEndThePull) {
  const std::string division = "error: ArithmeticError: division by zero in 1 / 0";
  PlanPtr failing_build = join(unwind(single(), "[1]", "x"), unwind(single(), "[1 / 0]", "x"));
  EXPECT_EQ(rows_of(*failing_build, {"x"}), division);
  PlanPtr failing_probe = join(unwind(single(), "[1 / 0]", "x"), unwind(single(), "[1]", "x"));
  EXPECT_EQ(rows_of(*failing_probe, {"x"}), division);
  // An empty build side means no row, and the probe side never runs.
  PlanPtr never_probed = join(unwind(single(), "[1 / 0]", "x"), unwind(single(), "[]", "x"));
  EXPECT_EQ(rows_of(*never_probed, {"x"}), "");
}

TEST_F(HashJoins, OneProbeBatchMayFillSeveralPulls) {
  PlanPtr plan = join(unwind(single(), "range(1, 20)", "a"), unwind(single(), "range(1, 20)", "b"));
  PullContext ctx = context(schema_of(*plan));
  StatePtr state = lower_plan(*plan);
  std::vector<size_t> sizes;
  std::string first, last;
  for (;;) {
    auto batch = next_batch(*state, ctx);
    ASSERT_TRUE(batch.ok()) << batch.error();
    sizes.push_back(batch->size());
    if (batch->empty()) break;
    if (first.empty()) first = joined(row_texts({batch->front()}, {"a", "b"}));
    last = joined(row_texts({batch->back()}, {"a", "b"}));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 144, 0}));
  EXPECT_EQ(first, "1 1");
  EXPECT_EQ(last, "20 20");
}

TEST_F(HashJoins, QueriesPlannedAsJoinsReturnTheirRows) {
  NodeId a = add("a", {"P"}), b = add("b", {"P"}), q = add("q", {"Q"});
  link(a, q, "aq");
  link(a, q, "aq2");
  link(b, b, "bb");
  struct Case {
    std::string_view query;
    std::string result;
  };
  const Case cases[] = {
      {"MATCH (x:P), (y:Q) RETURN x.name, y.name", R"([["a","q"],["b","q"]])"},
      {"MATCH (x:P) OPTIONAL MATCH (x)-[r]->(y:Q) RETURN x.name, y.name",
       R"([["a","q"],["a","q"],["b",null]])"},
      {"MATCH (x:P) OPTIONAL MATCH (x)-[r]->(y:Nope) RETURN x.name, y.name",
       R"([["a",null],["b",null]])"},
      {"MATCH (x:P)-[r]->(y) WHERE r.name STARTS WITH 'aq' RETURN r.name", R"([["aq"],["aq2"]])"},
  };
  for (const Case& c : cases)
    for (bool row_only : {true, false})
      EXPECT_EQ(query(c.query, "{}", row_only), c.result) << c.query << " " << row_only;
}

}  // namespace
}  // namespace dadavid::cypher::testing
