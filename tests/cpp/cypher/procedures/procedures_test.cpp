// Built-in procedures: dispatch, argument counts, configuration readers and
// the rows each procedure builds around its kernel.
#include <gtest/gtest.h>

#include <cmath>

#include "core/algo/graph_fixture.h"
#include "cypher/procedures/run_builtin_procedure.h"

namespace dadavid::cypher {
namespace {

using json::Value;

// Runs built-in procedures through the dispatcher on the fixture's graph and compares what comes
// back, either as one outcome text or as rows. A call can end in three ways: an error, a decline
// for a name the dispatcher does not answer, or a result with columns and rows. The helpers share
// one path through `call`; `error_of` folds the three endings into a string, and `rows` unpacks
// the result for tests that look at cells. Tests that need nodes run `load` first and pass the ids
// it returns as procedure arguments, while tests that skip it work on an empty graph.
class Procedures : public core::testing::GraphDb {
 protected:
  ProcedureOutcome call(std::string_view name, std::vector<Value> args = {}) {
    return run_builtin_procedure(*handle_, name, args);
  }
  std::string error_of(std::string_view name, std::vector<Value> args = {}) {
    auto r = call(name, std::move(args));
    // Success has two layers: the call did not fail, and it may still hold no result. "rows" means
    // that a result exists, even one with no rows in it, so a procedure on an empty graph also
    // gives "rows".
    if (r.ok()) return r->has_value() ? "rows" : "declined";
    return r.error();
  }
  std::vector<std::vector<Value>> rows(std::string_view name, std::vector<Value> args = {}) {
    auto r = call(name, std::move(args));
    // The failure is recorded but the test goes on, so the next line must return before the
    // missing result is read. The error text is streamed just on failure, when there is one.
    EXPECT_TRUE(r.ok()) << r.error();
    // A declined name gives an empty list without a recorded failure, the same answer as a result
    // with no rows. Tests that must tell the two apart use `call` or `error_of`.
    if (!r.ok() || !*r) return {};
    return (*r)->rows;
  }
  // Hands JSON text to `props`. Despite the name it serves for lists too, such as the query vector
  // "[0.5]".
  static Value map(std::string_view text) { return props(text); }
};

// The cases run on an empty graph and show the order of the checks: the name first, then the
// argument count, then the arguments from left to right. `dadavid.PageRank` is declined because
// names are matched with their case. A fusion map with a text weight or a negative `rrfK` gets the
// same message as one where those keys are absent.
TEST_F(Procedures, NamesArgumentCountsAndConfigurationTexts) {
  // Each row is one call and the exact text it must produce, so a change of wording in a procedure
  // has to be repeated here. Integer fields take no floats: `iterations` 10.0 fails just as -1
  // does.
  struct Case {
    std::string name;
    std::vector<Value> args;
    // An error text, or "declined" when the dispatcher does not know the name.
    std::string want;
  } cases[] = {
      {"dadavid.PageRank", {}, "declined"},
      {"dadavid.missing", {}, "declined"},
      {"dadavid.dijkstra",
       {},
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.dijkstra` takes 2 argument(s) "
       "but 0 given"},
      {"dadavid.harmonic",
       {map("{}")},
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.harmonic` takes 0 argument(s) "
       "but 1 given"},
      {"dadavid.harmonic",
       {Value(5)},  // the count, not the map, is what fails
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.harmonic` takes 0 argument(s) "
       "but 1 given"},
      {"dadavid.pageRank",
       {map("{}"), map("{}")},
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.pageRank` takes 0 or 1 "
       "argument(s) but 2 given"},
      {"dadavid.pageRank",
       {map(R"({"iterations": 10.0})")},
       "ProcedureCallFailed: procedure `dadavid.pageRank` configuration field `iterations` must "
       "be a non-negative integer"},
      {"dadavid.pageRank",
       {map(R"({"iterations": -1})")},
       "ProcedureCallFailed: procedure `dadavid.pageRank` configuration field `iterations` must "
       "be a non-negative integer"},
      {"dadavid.pageRank",
       {Value(5)},
       "ProcedureCallFailed: procedure `dadavid.pageRank` configuration argument must be a map"},
      {"dadavid.pageRank",
       {map(R"({"damping": "x"})")},
       "ProcedureCallFailed: procedure `dadavid.pageRank` configuration field `damping` must be a "
       "number"},
      {"dadavid.degree",
       {map(R"({"direction": 1})")},
       "ProcedureCallFailed: procedure `dadavid.degree` configuration field `direction` must be a "
       "string"},
      {"dadavid.degree",
       {map(R"({"direction": "outgoing"})")},
       "ProcedureCallFailed: procedure `dadavid.degree` direction must be `IN`, `OUT`, or `BOTH`"},
      {"dadavid.dijkstra",
       {Value("1"), Value(2)},
       "ProcedureCallFailed: procedure `dadavid.dijkstra` node id must be an integer"},
      {"dadavid.dijkstra",
       {Value(-1), Value(2)},
       "ProcedureCallFailed: procedure `dadavid.dijkstra` node id must be a non-negative integer"},
      {"dadavid.shortestPath",
       {Value(1.0), Value(2)},
       "ProcedureCallFailed: procedure `dadavid.shortestPath` node id must be a non-negative "
       "integer"},
      {"dadavid.triangleCount",
       {map(R"({"labels": "Person"})")},
       "ProcedureCallFailed: procedure `dadavid.triangleCount` `labels` must be a list of strings"},
      {"dadavid.triangleCount",
       {map(R"({"labels": ["A", "B", "C", "D"]})")},
       "ProcedureCallFailed: procedure `dadavid.triangleCount` `labels` accepts at most 3 entries"},
      {"dadavid.triangleCount",
       {map(R"({"relTypes": [1]})")},
       "ProcedureCallFailed: procedure `dadavid.triangleCount` `relTypes` entries must be strings "
       "or null"},
      {"dadavid.retrieve.vector",
       {},
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.retrieve.vector` takes 1 or 2 "
       "argument(s) but 0 given"},
      {"dadavid.retrieve.hybrid",
       {Value()},
       "SyntaxError(InvalidNumberOfArguments): procedure `dadavid.retrieve.hybrid` takes 2 or 3 "
       "argument(s) but 1 given"},
      {"dadavid.retrieve.vector",
       {Value("1,2")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.vector` query vector must be a list of "
       "numbers"},
      // The vector is read before the configuration.
      {"dadavid.retrieve.vector",
       {map(R"([1, "a"])"), Value(5)},
       "ProcedureCallFailed: procedure `dadavid.retrieve.vector` query vector must contain only "
       "numbers"},
      {"dadavid.retrieve.vector",
       {map("[1]"), map(R"({"hops": -1})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.vector` configuration field `hops` must "
       "be a non-negative integer"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value(3)},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` text query argument must be a "
       "string"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"), Value(5)},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` configuration argument must be a "
       "map"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"), map(R"({"textLabel": 1})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` configuration field `textLabel` "
       "must be a string"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"), map(R"({"fusion": "weighted"})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` fusion must be the string `rrf` "
       "or a map"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"), map(R"({"fusion": 60})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` fusion must be the string `rrf` "
       "or a map"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"), map(R"({"fusion": {"vectorWeight": 0.7}})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` fusion map must have `rrfK` or "
       "both `vectorWeight` and `textWeight`"},
      {"dadavid.retrieve.hybrid",
       {Value(), Value("t"),
        map(R"({"fusion": {"vectorWeight": "a", "textWeight": 1, "rrfK": -1}})")},
       "ProcedureCallFailed: procedure `dadavid.retrieve.hybrid` fusion map must have `rrfK` or "
       "both `vectorWeight` and `textWeight`"},
      // Both legs left out: the vector is empty and the text leg has k 0.
      {"dadavid.retrieve.hybrid",
       {map("[]"), Value("t"), map(R"({"textK": 0, "fusion": "RrF"})")},
       "ProcedureCallFailed: at least one of the text query or the query vector is required"},
      {"dadavid.retrieve.vector",
       {map("[0.5]")},
       "ProcedureCallFailed: vector index error: vector index is empty: this graph has no stored "
       "embeddings, upsert vectors before searching"},
      {"dadavid.communities",
       {map(R"({"topPerCommunity": "all"})")},
       "ProcedureCallFailed: procedure `dadavid.communities` configuration field "
       "`topPerCommunity` must be a non-negative integer"},
  };
  // The arguments are copied into the call, so the table stays as written.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.name, c.args), c.want) << c.name;
  // Null configuration and null fields mean the defaults.
  EXPECT_EQ(error_of("dadavid.pageRank", {Value()}), "rows");
  // `damping` is the integer 1 here, which passes as a number; the opposite does not hold, since
  // an integer field refuses 10.0.
  EXPECT_EQ(error_of("dadavid.pageRank", {map(R"({"iterations": null, "damping": 1})")}), "rows");
}

// Nothing is loaded, so procedures that list nodes have nothing to list. They must still succeed,
// because `rows` records a failure for an error.
TEST_F(Procedures, EmptyGraphGivesNoRows) {
  for (const char* name :
       {"dadavid.pageRank", "dadavid.harmonic", "dadavid.betweenness", "dadavid.degree",
        "dadavid.labelPropagation", "dadavid.wcc", "dadavid.scc", "dadavid.communities"})
    EXPECT_TRUE(rows(name).empty()) << name;
  // A count is an aggregate: it gives one row holding 0 where the procedures above give none.
  auto count = rows("dadavid.triangleCount");
  // Stops the test here if the row is missing, since the next line indexes it.
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0][0], Value(0));
}

TEST_F(Procedures, ComponentNumbersAndNames) {
  // Nodes 0 and 1 share one edge and node 2 stands alone, which makes two weak components.
  auto ids = load(3, {{0, 1}});
  auto wcc = rows("dadavid.wcc");
  ASSERT_EQ(wcc.size(), 3u);
  // The smallest dense index of each component: 0, 0, 2.
  EXPECT_EQ(wcc[0], (std::vector<Value>{Value(ids[0]), Value(0)}));
  EXPECT_EQ(wcc[1], (std::vector<Value>{Value(ids[1]), Value(0)}));
  // Component numbers are not consecutive: the second component is 2, the index of its first node,
  // and not 1.
  EXPECT_EQ(wcc[2], (std::vector<Value>{Value(ids[2]), Value(2)}));
  // The longer name is an alias, so it must give the same rows in the same order.
  EXPECT_EQ(rows("dadavid.connectedComponents"), wcc);
  // `call` is used in place of `rows` because the procedure name and the column names are checked
  // too.
  auto scc = call("dadavid.scc");
  // Both tests are needed before the result is read: a declined call is ok and yet holds nothing.
  ASSERT_TRUE(scc.ok() && *scc);
  EXPECT_EQ((*scc)->name, "dadavid.scc");
  EXPECT_EQ((*scc)->columns[1].name, "componentId");
  // With zero rounds no label can spread, so each node keeps the label it starts with. That label
  // is the node's id, whereas wcc numbers components by dense index.
  auto lp = rows("dadavid.labelPropagation", {map(R"({"maxIterations": 0})")});
  ASSERT_EQ(lp.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lp[i][1], Value(ids[i]));
  // Lower-case "out" is accepted although the error text spells `OUT`. The one edge runs from node
  // 0 to node 1, so the out-degrees are 1 and 0.
  auto out = rows("dadavid.degree", {map(R"({"direction": "out"})")});
  EXPECT_EQ(out[0][1], Value(1));
  EXPECT_EQ(out[1][1], Value(0));
}

TEST_F(Procedures, Paths) {
  // Two routes lead from node 0 to node 2: through node 1 at a cost of 2 + 3 = 5, or directly at
  // 10. Node 3 has no edges.
  auto ids = load(4, {{0, 1, "T", props(R"({"weight": 2})")},
                      {1, 2, "T", props(R"({"weight": 3})")},
                      {0, 2, "T", props(R"({"weight": 10})")}});
  // The cheaper route wins although it has more edges, so three nodes come back.
  auto weighted = rows("dadavid.dijkstra", {Value(ids[0]), Value(ids[2])});
  ASSERT_EQ(weighted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The first column is the position on the path, counted from 0.
    EXPECT_EQ(weighted[i][0], Value(uint64_t{i}));
    // The cost column repeats the total of the whole path on each row; it is not a running sum,
    // which would read 0, 2, 5.
    EXPECT_EQ(weighted[i][2], Value(5.0));
  }
  EXPECT_EQ(weighted[1][1], Value(ids[1]));
  // Weights play no part here: the direct edge is one step against two, so the path has two nodes.
  auto fewest = rows("dadavid.shortestPath", {Value(ids[0]), Value(ids[2])});
  ASSERT_EQ(fewest.size(), 2u);
  EXPECT_EQ(fewest[1], (std::vector<Value>{Value(1), Value(ids[2])}));
  // An id that fits no node gives no rows, while a negative id is an error.
  EXPECT_TRUE(rows("dadavid.shortestPath", {Value(ids[0]), Value(99)}).empty());
  // Edges are followed in their own direction, and no edge leaves node 2.
  EXPECT_TRUE(rows("dadavid.shortestPath", {Value(ids[2]), Value(ids[0])}).empty());
  // A node to itself is a path of one node; an id that names no node has
  // no path, not even to itself.
  auto same = rows("dadavid.shortestPath", {Value(ids[3]), Value(ids[3])});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], (std::vector<Value>{Value(0), Value(ids[3])}));
  // The weighted form adds the cost, a float 0.0 as no edge is crossed.
  auto alone = rows("dadavid.dijkstra", {Value(ids[3]), Value(ids[3])});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0], (std::vector<Value>{Value(0), Value(ids[3]), Value(0.0)}));
  // Equal ends must not be answered before the node is known to exist, or this would give a path
  // of one node.
  EXPECT_TRUE(rows("dadavid.shortestPath", {Value(77), Value(77)}).empty());
  EXPECT_TRUE(rows("dadavid.dijkstra", {Value(77), Value(77)}).empty());
}

TEST_F(Procedures, TrianglesAndCommunities) {
  // A triangle a->b->c->a of types K, L, M and a separate pair d-e.
  auto ids = load(5, {{0, 1, "K"}, {1, 2, "L"}, {2, 0, "M"}, {3, 4, "K"}});
  // Without a row the lambda gives null, which fails the comparison instead of indexing an empty
  // list.
  auto count = [&](std::string_view config) {
    auto r = rows("dadavid.triangleCount", {map(config)});
    return r.empty() ? Value() : r[0][0];
  };
  EXPECT_EQ(count("{}"), Value(3));  // each rotation of the directed cycle
  // The list filters by position: "K" binds the first edge of the pattern. Of the rotations K-L-M,
  // L-M-K and M-K-L, one starts with K.
  EXPECT_EQ(count(R"({"relTypes": ["K"]})"), Value(1));
  // Null leaves a position open, so K must be the second edge, which fits M-K-L alone.
  EXPECT_EQ(count(R"({"relTypes": [null, "K"]})"), Value(1));
  // A type the graph does not have matches nothing; it is not dropped as if no filter were given.
  EXPECT_EQ(count(R"({"relTypes": ["NOSUCHTYPE"]})"), Value(0));
  auto all = rows("dadavid.communities");
  ASSERT_EQ(all.size(), 5u);
  // Starts at 1 because each row is compared with the one before it. Rows are grouped by
  // community, and the rank in the third column goes up by one inside a group.
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_LE(all[i - 1][0].as_u64(), all[i][0].as_u64());
    if (all[i - 1][0] == all[i][0]) {
      EXPECT_EQ(all[i][2].as_u64(), all[i - 1][2].as_u64() + 1);
    }
  }
  // With a limit of one, what remains of each community is its row of rank 1, which also shows
  // that ranks start at 1.
  auto top = rows("dadavid.communities", {map(R"({"topPerCommunity": 1})")});
  for (const auto& row : top) EXPECT_EQ(row[2], Value(1));
  // Fewer rows than before means that some community has at least two members; with five single
  // ones the limit would remove nothing.
  EXPECT_LT(top.size(), all.size());
  // Zero means no rows per community, not "no limit".
  EXPECT_TRUE(rows("dadavid.communities", {map(R"({"topPerCommunity": 0})")}).empty());
}

}  // namespace
}  // namespace dadavid::cypher
