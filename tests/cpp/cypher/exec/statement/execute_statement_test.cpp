// Statement execution end to end through the query entry, for what a
// result table cannot show: what a failed statement leaves behind (records,
// catalog names, id counters, publication), which statements commit on
// their own, what reads take no lock, the per-thread row-only switch and
// the large-stack execution of deep statements.
#include "cypher/exec/statement/execute_statement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "core/fts/fts_index.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/value/query_instant.h"
#include "exec/statement/statement_rows.h"
#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

class StatementTest : public WriteTest {
 protected:
  // The result's JSON text, or "error: " and the error's display text.
  std::string run(std::string_view text, std::string_view params = "{}",
                  const ProcedureRegistry& registry = {}) {
    auto r = execute_query(graph(), text, json_value(params), registry);
    return r.ok() ? r->to_json() : "error: " + to_string(r.error());
  }

  std::string rows(std::string_view text) { return statement_rows(graph(), text); }
};

// Each statement fails part-way after having written, and must leave the
// database exactly as it was: no node, no label or type name, no id taken,
// nothing published.
TEST_F(StatementTest, AFailingStatementLeavesNothingBehind) {
  ASSERT_EQ(run("CREATE CONSTRAINT ON (n:U) ASSERT n.k IS UNIQUE"),
            R"({"columns":[],"records":[],"statement_count":1})");
  NodeId c = node({"C"}, R"({"n": 0})");
  node({"C"}, R"({"n": 1})");
  node({"C"}, R"({"n": true})");
  node({"U"}, R"({"k": 7})");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"UNWIND [1, 2, 3] AS x CREATE (:New {v: 10 / (2 - x)})",
       "math error: ArithmeticError: division by zero in 10 / 0"},
      {"CREATE (a:New), (b:New)-[:NEWTYPE]->(a), (:U {k: 7})",
       "execution error: unique constraint violation: node/edge with label/type U already has "
       "property 'k' with value 7"},
      {"MATCH (c:C) SET c.n = c.n + 1", ""},
      {"MATCH (c:C) SET c:New, c.n = c.n + 1 RETURN c.n", ""},
      {"CREATE (n:New) RETURN n, 1 / 0 AS boom", ""},
      {"FOREACH (x IN [1, 2, 0] | CREATE (:New {v: 1 / x}))", ""},
      {"MERGE (n:New {k: 1}) ON CREATE SET n.v = 1 / 0", ""},
      {"MATCH (c:C) CREATE (c)-[:NEWTYPE]->(:New) WITH c MATCH (u:U) SET u.k = 1 / 0", ""},
  };
  const Published before = published();
  for (const Case& k : cases) {
    const std::string got = run(k.text);
    EXPECT_TRUE(got.starts_with("error: ")) << k.text << ": " << got;
    if (*k.error) {
      EXPECT_EQ(got, std::string("error: ") + k.error) << k.text;
    }
    EXPECT_EQ(published(), before) << k.text;
    EXPECT_FALSE(has_label_name("New")) << k.text;
  }
  EXPECT_EQ(rows("MATCH (c:C) RETURN c.n"), R"([[0],[1],[true]])");
  EXPECT_EQ(rows("MATCH (c:C) WHERE id(c) = " + std::to_string(c) + " RETURN labels(c)"),
            R"([[["C"]]])");
}

// The one overlay of a FOREACH spans its elements, so a body that reads
// what it writes sees the earlier elements' writes.
TEST_F(StatementTest, ForeachElementsSeeWhatEarlierElementsWrote) {
  node({"C"}, R"({"n": 0})");
  EXPECT_EQ(run("FOREACH (x IN [1, 2, 3] | MATCH (c:C) SET c.n = c.n + x)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_EQ(rows("MATCH (c:C) RETURN c.n"), "[[6]]");
  EXPECT_EQ(run("FOREACH (x IN [1, 2] | MERGE (m:M {k: 1}) ON MATCH SET m.seen = x)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_EQ(rows("MATCH (m:M) RETURN m.k, m.seen"), "[[1,2]]");
}

// CALL inside a FOREACH body is resolved per element, with the element's
// parameters, instead of running unresolved.
TEST_F(StatementTest, CallInsideForeachIsResolvedPerElement) {
  ProcedureRegistry registry;
  registry.tables["test.rows"] = ProcedureTable{{"v"}, {{Value(10)}, {Value(20)}}};
  EXPECT_EQ(run("FOREACH (x IN [1, 2] | CALL test.rows() YIELD v CREATE (:N {v: v, x: x}))", "{}",
                registry),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_EQ(rows("MATCH (n:N) RETURN n.x, n.v"), "[[1,10],[1,20],[2,10],[2,20]]");
  EXPECT_EQ(run("FOREACH (x IN [1] | CALL no.such() YIELD v CREATE (:N))"),
            "error: variable not bound: SyntaxError(ProcedureNotFound): procedure `no.such` not "
            "found");
}

// Procedures a caller registers: each CALL runs once, before the query, and
// its rows pair with every incoming row; a standalone call returns its
// outputs as columns.
TEST_F(StatementTest, CallClausesBindTheRowsOfARegisteredProcedure) {
  ProcedureRegistry registry;
  registry.tables["test.pairs"] =
      ProcedureTable{{"a", "b"}, {{Value(1), Value("x")}, {Value(2), Value("y")}}};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"CALL test.pairs()",
       R"({"columns":["a","b"],"records":[{"values":[1,"x"]},{"values":[2,"y"]}],"statement_count":1})"},
      {"CALL test.pairs() YIELD b AS c",
       R"({"columns":["c"],"records":[{"values":["x"]},{"values":["y"]}],"statement_count":1})"},
      {"UNWIND [10, 20] AS u CALL test.pairs() YIELD a RETURN u + a AS s",
       R"({"columns":["s"],"records":[{"values":[11]},{"values":[12]},{"values":[21]},{"values":[22]}],"statement_count":1})"},
      {"UNWIND [1] AS a CALL test.pairs() YIELD a RETURN a",
       "error: execution error: SyntaxError(VariableAlreadyBound): variable `a` already bound"},
      {"UNWIND [1] AS a WITH a AS z CALL test.pairs() YIELD a RETURN z + a AS s",
       R"({"columns":["s"],"records":[{"values":[2]},{"values":[3]}],"statement_count":1})"},
      {"CALL test.pairs() YIELD nope",
       "error: execution error: SyntaxError(ProcedureOutputNotFound): procedure `test.pairs` "
       "has no output field `nope`"},
      // Without parentheses a call passes no arguments, in a query as alone.
      {"UNWIND [1] AS u CALL test.pairs YIELD a RETURN a",
       R"({"columns":["a"],"records":[{"values":[1]},{"values":[2]}],"statement_count":1})"},
      {"MATCH (n) CALL test.pairs(n) YIELD a RETURN a",
       "error: execution error: unbound variable: n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text, "{}", registry), c.expected) << c.text;
}

// A pipeline commits statement by statement; UNION runs its sides as
// statements of their own. A later failure undoes neither.
TEST_F(StatementTest, StatementsThatCommitOnTheirOwnKeepTheirCommits) {
  EXPECT_EQ(run("CREATE (:P1); CREATE (:P2 {v: 1 / 0}); CREATE (:P3)"),
            "error: math error: ArithmeticError: division by zero in 1 / 0 (in statement 2: "
            "CREATE (:P2 {v: 1 / 0}))");
  EXPECT_EQ(rows("MATCH (n) RETURN labels(n)"), R"([[["P1"]]])");
  EXPECT_FALSE(has_label_name("P2"));
  EXPECT_FALSE(has_label_name("P3"));

  EXPECT_EQ(run("CREATE (n:Left) RETURN 1 AS x UNION RETURN 1 / 0 AS x"),
            "error: math error: math error: ArithmeticError: division by zero in 1 / 0");
  EXPECT_EQ(rows("MATCH (n:Left) RETURN labels(n)"), R"([[["Left"]]])");

  // Shared bindings reach across statements of other kinds.
  EXPECT_EQ(run("CREATE (a:A); MATCH (n:A) SET n.x = 1; CREATE (a)-[:R]->(:B)"),
            R"({"columns":[],"records":[],"statement_count":3})");
  EXPECT_EQ(rows("MATCH (a:A)-[:R]->(b:B) RETURN a.x"), "[[1]]");
}

// A relationship-type index writes only index definitions: nothing about
// the graph's data is published; an index on a node label is a full-text
// index. The statements of subsystems this build lacks answer with an
// execution error naming them.
TEST_F(StatementTest, SchemaStatementsAndUnsupportedKinds) {
  const Published before = published();
  EXPECT_EQ(run("CREATE INDEX FOR ()-[r:R]-() ON (r.w)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_EQ(run("DROP INDEX FOR ()-[r:R]-() ON (r.w)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  Published after = published();
  after.next_type_id = before.next_type_id;  // the index names its type
  EXPECT_EQ(after, before);
  node({"Person"}, R"({"name": "Ann Lee"})");
  EXPECT_EQ(run("CREATE INDEX FOR (n:Person) ON (n.name)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_TRUE(core::has_fts_index(graph().store(), "Person", "name").value());
  EXPECT_EQ(core::list_fts_indexes(graph().store()).value()[0].language, text::Language::English);
  EXPECT_EQ(run("DROP INDEX FOR (n:Person) ON (n.name)"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_FALSE(core::has_fts_index(graph().store(), "Person", "name").value());
  for (auto [text, error] : {
           std::pair{"COPY Person FROM 'no-such-dir/people.csv'",
                     "failed to open file 'no-such-dir/people.csv': No such file or directory (os "
                     "error 2)"},
           std::pair{"EXPORT DATABASE '/dev/null/x' WITH {format: 'parquet'}",
                     "failed to create export directory: Not a directory (os error 20)"},
           std::pair{"IMPORT DATABASE 'no-such-dir/x'",
                     "import path 'no-such-dir/x' is not a directory"},
       }) {
    EXPECT_EQ(run(text), std::string("error: execution error: ") + error) << text;
  }
}

// A read-only query takes no writer lock: it completes while another
// thread holds the lock; a writing one waits for it.
TEST_F(StatementTest, ReadsRunWhileAWriterHoldsTheLock) {
  node({"P"});
  std::promise<void> locked, release;
  std::thread holder([&] {
    std::lock_guard lock(*graph().write_lock);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  auto read = std::async(std::launch::async, [&] { return rows("MATCH (n:P) RETURN labels(n)"); });
  EXPECT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto write = std::async(std::launch::async, [&] { return run("CREATE (:Q)"); });
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  holder.join();
  EXPECT_EQ(read.get(), R"([[["P"]]])");
  EXPECT_EQ(write.get(), R"({"columns":[],"records":[],"statement_count":1})");
}

TEST_F(StatementTest, DeepStatementsExecuteOnALargeStack) {
  const int depth = 1000;
  std::string sum;
  for (int i = 0; i < depth; ++i) sum += "1 + (";
  sum += "1";
  sum.append(depth, ')');
  EXPECT_EQ(rows("RETURN " + sum + " AS x"), "[[" + std::to_string(depth + 1) + "]]");
  EXPECT_EQ(run("UNWIND [1] AS y CREATE (:D {v: " + sum + "})"),
            R"({"columns":[],"records":[],"statement_count":1})");
  EXPECT_EQ(rows("MATCH (d:D) RETURN d.v"), "[[" + std::to_string(depth + 1) + "]]");
}

// The execution thread takes the caller's switch and an instant of its own
// and gives the thread's own state back afterwards (its thread is reused).
TEST_F(StatementTest, TheExecutionThreadBodyRestoresItsThreadsState) {
  std::thread([&] {
    RowPipelineOnlyScope off(false);
    StatementPtr s = parse_ok("RETURN 1 AS x");
    auto r = execution_thread_body(true, graph(), *s, Value(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(row_pipeline_only());
    EXPECT_FALSE(query_instant().has_value());
  }).join();
}

// The switch is read once per thread: on unless the variable is unset,
// empty or exactly "0"; a later change is not seen by that thread.
TEST_F(StatementTest, TheRowOnlySwitchIsReadOncePerThread) {
  const char* saved = std::getenv("DADAVID_ROW_PIPELINE_ONLY");
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* value;  // null: unset
    bool on;
  } cases[] = {{nullptr, false}, {"", false},  {"0", false}, {"1", true},
               {"false", true},  {"00", true}, {" 0", true}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("DADAVID_ROW_PIPELINE_ONLY", c.value, 1);
    } else {
      unsetenv("DADAVID_ROW_PIPELINE_ONLY");
    }
    bool first = false, second = false;
    std::thread([&] {
      first = row_pipeline_only();
      setenv("DADAVID_ROW_PIPELINE_ONLY", c.on ? "0" : "1", 1);
      second = row_pipeline_only();
    }).join();
    EXPECT_EQ(first, c.on) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(second, c.on) << (c.value ? c.value : "(unset)");
  }
  if (saved) {
    setenv("DADAVID_ROW_PIPELINE_ONLY", kept.c_str(), 1);
  } else {
    unsetenv("DADAVID_ROW_PIPELINE_ONLY");
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
