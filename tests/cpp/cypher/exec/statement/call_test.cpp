// CALL of the built-in procedures through the query entry: argument counts
// and configuration texts as the caller sees them, YIELD binding, the
// standalone form, and that a procedure runs once per statement however many
// rows reach its clause.
#include <gtest/gtest.h>

#include <string>

#include "cypher/exec/statement/execute_statement.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Each test sends query text through run(), which folds success and failure into one string, so
// whole results, column names, row order and error texts are compared with plain string equality.
// SetUp builds the same four-node graph before every test, and the expected rows rely on its ids 0
// to 3. Tests that need other procedures pass a ProcedureRegistry to run(): tables add named rows,
// and a builtins function stands in for the built-in lookup, here to count its calls.
class CallTest : public WriteTest {
 protected:
  // The base fixture goes first because run() needs its graph(). The graph is made by a query, and
  // the assertion ends the setup if that query fails. Node 3 stays unconnected so that tests have
  // a second component and a node without incoming edges.
  void SetUp() override {
    WriteTest::SetUp();
    // Nodes 0, 1, 2 and 3: a chain 0 -> 1 -> 2 and 3 on its own.
    ASSERT_EQ(run("CREATE (a:P)-[:R]->(b:P)-[:R]->(c:P), (:Q)"),
              R"({"columns":[],"records":[],"statement_count":1})");
  }

  // params is JSON text, an empty object by default. The default registry is a temporary that
  // lives until the end of the calling expression, which is long enough because only a string is
  // returned.
  std::string run(std::string_view text, std::string_view params = "{}",
                  const ProcedureRegistry& registry = {}) {
    auto r = execute_query(graph(), text, json_value(params), registry);
    return r.ok() ? r->to_json() : "error: " + to_string(r.error());
  }
};

TEST_F(CallTest, CallFailuresEndTheQueryWithTheirTexts) {
  // error is written without the leading "error: " that run() puts before a failure; the loop
  // below adds it.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"CALL dadavid.dijkstra",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure `dadavid.dijkstra` "
       "takes 2 argument(s) but 0 given"},
      {"CALL dadavid.harmonic({})",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure `dadavid.harmonic` "
       "takes 0 argument(s) but 1 given"},
      {"CALL dadavid.harmonic(5)",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure `dadavid.harmonic` "
       "takes 0 argument(s) but 1 given"},
      {"CALL dadavid.pageRank({}, {})",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure `dadavid.pageRank` "
       "takes 0 or 1 argument(s) but 2 given"},
      {"CALL dadavid.retrieve.vector()",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure "
       "`dadavid.retrieve.vector` takes 1 or 2 argument(s) but 0 given"},
      {"CALL dadavid.retrieve.hybrid([1.0], 'x', {}, {})",
       "execution error: SyntaxError(InvalidNumberOfArguments): procedure "
       "`dadavid.retrieve.hybrid` takes 2 or 3 argument(s) but 4 given"},
      // Names are matched with their letter case.
      {"CALL dadavid.PageRank()",
       "variable not bound: SyntaxError(ProcedureNotFound): procedure `dadavid.PageRank` not "
       "found"},
      {"CALL dadavid.missing()",
       "variable not bound: SyntaxError(ProcedureNotFound): procedure `dadavid.missing` not "
       "found"},
      {"CALL dadavid.pageRank({iterations: 10.0})",
       "execution error: ProcedureCallFailed: procedure `dadavid.pageRank` configuration field "
       "`iterations` must be a non-negative integer"},
      {"CALL dadavid.pageRank({iterations: -1})",
       "execution error: ProcedureCallFailed: procedure `dadavid.pageRank` configuration field "
       "`iterations` must be a non-negative integer"},
      {"CALL dadavid.pageRank(5)",
       "execution error: ProcedureCallFailed: procedure `dadavid.pageRank` configuration "
       "argument must be a map"},
      {"CALL dadavid.pageRank() YIELD nodeId AS n, score AS n",
       "execution error: SyntaxError(VariableAlreadyBound): variable `n` already bound"},
      {"MATCH (n) CALL dadavid.pageRank() YIELD nodeId AS n RETURN n",
       "execution error: SyntaxError(VariableAlreadyBound): variable `n` already bound"},
      {"CALL dadavid.pageRank() YIELD rank",
       "execution error: SyntaxError(ProcedureOutputNotFound): procedure `dadavid.pageRank` has "
       "no output field `rank`"},
      {"MATCH (n) CALL dadavid.pageRank() YIELD * RETURN n",
       "execution error: SyntaxError(UnexpectedSyntax): YIELD * is not allowed in an in-query "
       "call"},
      // An alias names the column under its called name in messages.
      {"CALL dadavid.wcc() YIELD communityId",
       "execution error: SyntaxError(ProcedureOutputNotFound): procedure `dadavid.wcc` has no "
       "output field `communityId`"},
      {"CALL dadavid.retrieve.hybrid(null, null)",
       "execution error: ProcedureCallFailed: at least one of the text query or the query "
       "vector is required"},
      {"CALL dadavid.retrieve.vector('1,2')",
       "execution error: ProcedureCallFailed: procedure `dadavid.retrieve.vector` query vector "
       "must be a list of numbers"},
      // Arguments are evaluated with no row variable bound.
      {"MATCH (n) CALL dadavid.shortestPath(id(n), 2) YIELD nodeId RETURN nodeId",
       "execution error: unbound variable: n"},
  };
  // A mismatch prints the query and the loop goes on, so one run reports every failing case.
  for (const Case& c : cases) EXPECT_EQ(run(c.text), std::string("error: ") + c.error) << c.text;
}

// The YIELD checks hold when the procedure has no rows.
TEST_F(CallTest, YieldIsCheckedOnAnEmptyResult) {
  // The edges lead only from 0 towards 2, so the path from 2 back to 0 has no rows. The column
  // must still be listed.
  EXPECT_EQ(run("CALL dadavid.shortestPath(2, 0) YIELD nodeId"),
            R"({"columns":["nodeId"],"records":[],"statement_count":1})");
  // With no row to bind, only a check against the procedure's declared outputs can reject `node`.
  EXPECT_EQ(run("CALL dadavid.shortestPath(2, 0) YIELD node"),
            "error: execution error: SyntaxError(ProcedureOutputNotFound): procedure "
            "`dadavid.shortestPath` has no output field `node`");
}

// One result serves as the baseline and the other spellings must match it character for character,
// scores included. The last check sets damping to 1, which makes the (1 - damping) share 0, so
// node 3 receives nothing and scores 0.0 after its single iteration.
TEST_F(CallTest, DefaultsAndNullsGiveTheSameRanks) {
  const std::string defaults = run("CALL dadavid.pageRank()");
  // This must stop the test: if the plain call failed, the comparisons below could match on equal
  // error texts and prove nothing.
  ASSERT_TRUE(defaults.starts_with(R"({"columns":["nodeId","score"],"records":[{"values":[0,)"))
      << defaults;
  // A missing argument list, a null argument, an empty map and null fields all fall back to the
  // defaults, which give the same ranks as 20 iterations and damping 0.85. The field `unread` is
  // ignored rather than rejected.
  for (const char* same :
       {"CALL dadavid.pageRank", "CALL dadavid.pageRank(null)", "CALL dadavid.pageRank({})",
        "CALL dadavid.pageRank({iterations: null, damping: null})",
        "CALL dadavid.pageRank({iterations: 20, damping: 0.85, unread: 'x'})",
        "CALL dadavid.pageRank() YIELD *"})
    EXPECT_EQ(run(same), defaults) << same;
  // Configuration values may be expressions: here a query parameter and a function call yield the
  // same 20 and 0.85.
  EXPECT_EQ(
      run("CALL dadavid.pageRank({iterations: $n, damping: toFloat('0.85')})", R"({"n": 20})"),
      defaults);
  // The integer 1 is a number: nodes without incoming edges score 0.
  EXPECT_EQ(run("CALL dadavid.pageRank({damping: 1, iterations: 1}) YIELD nodeId, score "
                "WITH nodeId, score WHERE nodeId = 3 RETURN score"),
            R"({"columns":["score"],"records":[{"values":[0.0]}],"statement_count":1})");
}

// Columns follow the order of YIELD, not the procedure's own, and one field may be taken twice
// under two names. Nodes 0, 1 and 2 form component 0 and node 3 is component 3. In the last case
// nodeId is already bound, but YIELD takes only index, so the names do not clash.
TEST_F(CallTest, YieldSelectsAndRenamesColumns) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"CALL dadavid.wcc() YIELD componentId, nodeId",
       R"({"columns":["componentId","nodeId"],"records":[{"values":[0,0]},{"values":[0,1]},{"values":[0,2]},{"values":[3,3]}],"statement_count":1})"},
      {"CALL dadavid.wcc() YIELD nodeId AS a, nodeId AS b RETURN a = b AS same",
       R"({"columns":["same"],"records":[{"values":[true]},{"values":[true]},{"values":[true]},{"values":[true]}],"statement_count":1})"},
      {"CALL dadavid.shortestPath(0, 2)",
       R"({"columns":["index","nodeId"],"records":[{"values":[0,0]},{"values":[1,1]},{"values":[2,2]}],"statement_count":1})"},
      {"MATCH (q:Q) CALL dadavid.shortestPath(0, 2) YIELD nodeId AS hop RETURN id(q) AS q, hop",
       R"({"columns":["q","hop"],"records":[{"values":[3,0]},{"values":[3,1]},{"values":[3,2]}],"statement_count":1})"},
      // Without YIELD an in-query call still pairs its rows with the input.
      {"UNWIND [1, 2] AS x CALL dadavid.shortestPath(0, 1) RETURN x",
       R"({"columns":["x"],"records":[{"values":[1]},{"values":[1]},{"values":[2]},{"values":[2]}],"statement_count":1})"},
      {"WITH 1 AS nodeId CALL dadavid.shortestPath(0, 1) YIELD index RETURN nodeId, index",
       R"({"columns":["nodeId","index"],"records":[{"values":[1,0]},{"values":[1,1]}],"statement_count":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
  // An unknown procedure's error contains the name that was called, so two unknown names would
  // give different texts. Equality therefore shows that both names resolve to the same result.
  EXPECT_EQ(run("CALL dadavid.wcc()"), run("CALL dadavid.connectedComponents()"));
  EXPECT_EQ(run("CALL dadavid.scc()"), run("CALL dadavid.stronglyConnectedComponents()"));
}

// The built-in names come first; the registry answers only what they decline.
TEST_F(CallTest, BuiltinNamesComeBeforeTheRegistry) {
  ProcedureRegistry registry;
  // The value 99 would appear if the registry were asked first. The chain has no triangle, so the
  // built-in answers 0.
  registry.tables["dadavid.triangleCount"] = ProcedureTable{{"count"}, {{Value(99)}}};
  // No built-in has this name, so the lookup goes on to the registry, whose rows take YIELD
  // aliases and YIELD * like built-in ones.
  registry.tables["test.one"] = ProcedureTable{{"v"}, {{Value(1)}}};
  EXPECT_EQ(run("CALL dadavid.triangleCount()", "{}", registry),
            R"({"columns":["count"],"records":[{"values":[0]}],"statement_count":1})");
  EXPECT_EQ(run("CALL test.one() YIELD v AS w", "{}", registry),
            R"({"columns":["w"],"records":[{"values":[1]}],"statement_count":1})");
  EXPECT_EQ(run("CALL test.one() YIELD *", "{}", registry),
            R"({"columns":["v"],"records":[{"values":[1]}],"statement_count":1})");
}

// Every incoming row pairs with the stored rows of one run of the
// procedure; a second CALL of the same procedure runs it again.
TEST_F(CallTest, AProcedureRunsOncePerStatement) {
  // The counter is declared before the registry whose function refers to it, so it outlives that
  // function.
  size_t runs = 0;
  ProcedureRegistry counting;
  // This counts each call and passes it on to the real built-ins, so the rows stay those of an
  // ordinary run.
  counting.builtins = [&runs](const core::GraphHandle& h, std::string_view name, ProcArgs args) {
    ++runs;
    return run_builtin_procedure(h, name, args);
  };
  const std::string three =
      run("UNWIND [1, 2, 3] AS x CALL dadavid.pageRank() YIELD nodeId RETURN x, nodeId", "{}",
          counting);
  // Three rows reach the clause, yet the procedure is called once.
  EXPECT_EQ(runs, 1u);
  std::string expected = R"({"columns":["x","nodeId"],"records":[)";
  // Rows are grouped by x, with nodeId running from 0 to 3 inside each group, 12 in all. The sum x
  // + n is 1 only for the first row (x = 1, n = 0), so every later row gets a comma before it.
  for (int x = 1; x <= 3; ++x)
    for (int n = 0; n < 4; ++n)
      expected += (x + n > 1 ? "," : "") + std::string(R"({"values":[)") + std::to_string(x) + "," +
                  std::to_string(n) + "]}";
  EXPECT_EQ(three, expected + R"(],"statement_count":1})");

  // The registry is used again, so the count has to start from zero.
  runs = 0;
  // The 4 matched nodes pair with 4 rows of the first call and those 16 with 4 rows of the second:
  // 4 * 4 * 4 = 64.
  EXPECT_EQ(run("MATCH (n) CALL dadavid.wcc() YIELD nodeId CALL dadavid.wcc() YIELD componentId "
                "RETURN count(*) AS c",
                "{}", counting),
            R"({"columns":["c"],"records":[{"values":[64]}],"statement_count":1})");
  // There is one run for each CALL clause. Running once per incoming row would give 4 + 16 = 20.
  EXPECT_EQ(runs, 2u);
}

}  // namespace
}  // namespace dadavid::cypher::testing
