// The write-part operator: rows in, rows out, per clause kind; and the
// pipeline's refusal to write without an open transaction.
#include "cypher/exec/write/write_part.h"

#include <gtest/gtest.h>

#include "exec/write/write_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Statements go through the fixture's write(), which gives the result rows as text, and later
// reads through count_rows and has_label_name show what reached the graph. The last two tests
// leave that path: one plans a write and runs it with the plain row pipeline, the other hands rows
// straight to run_write_part.
class WritePartTest : public WriteTest {};

TEST_F(WritePartTest, NoInputRowsWriteNothingAndYieldNothing) {
  for (const char* text :
       {"MATCH (n:None) CREATE (m:M) RETURN m", "MATCH (n:None) MERGE (m:M) RETURN m",
        "MATCH (n:None) SET n.x = 1 RETURN n", "MATCH (n:None) REMOVE n.x RETURN n",
        "MATCH (n:None) DELETE n RETURN n"}) {
    EXPECT_EQ(write(text), "[]") << text;
  }
  // The label name itself must be unknown, a stricter check than counting M nodes.
  EXPECT_FALSE(has_label_name("M"));
}

TEST_F(WritePartTest, CreateRunsPerRowAndItsPatternsSeeEachOther) {
  node({"X"}, R"({"k": 1})");
  node({"X"}, R"({"k": 2})");
  EXPECT_EQ(write("MATCH (x:X) CREATE (a:A {k: x.k}), (a)-[:R]->(x) RETURN a.k"), "[[1],[2]]");
  // The join on k proves that the second pattern reused both the row's x and the a just created; a
  // fresh a would carry no label A and match nothing.
  EXPECT_EQ(count_rows("MATCH (a:A)-[:R]->(x:X) WHERE a.k = x.k RETURN a"), 2u);
  EXPECT_EQ(write("UNWIND [1, 2, 3] AS v CREATE (n:N {v: v}) RETURN n.v, id(n) >= 0"),
            "[[1,true],[2,true],[3,true]]");
}

TEST_F(WritePartTest, MergeTurnsEachRowIntoItsOccurrences) {
  NodeId a = node({"A"}, R"({"k": 1})");
  edge(a, node({"B"}, R"({"n": 1})"), "R");
  edge(a, node({"B"}, R"({"n": 2})"), "R");
  node({"A"}, R"({"k": 2})");
  // Two merges in one clause: every row of the first goes through the second.
  EXPECT_EQ(write("MATCH (a:A) MERGE (a)-[:R]->(b:B) MERGE (c:C {k: a.k}) "
                  "RETURN a.k, b.n, c.k"),
            "[[1,1,1],[1,2,1],[2,null,2]]");
  // The row k = 1 became two, and the first of them created the C that the second then found, so
  // three rows leave two C nodes.
  EXPECT_EQ(count_rows("MATCH (c:C) RETURN c"), 2u);
}

TEST_F(WritePartTest, DeletePassesTheMatchedRowsOn) {
  NodeId a = node({"A"});
  edge(a, node({"B"}), "R");
  edge(a, node({"B"}), "R");
  EXPECT_EQ(write("MATCH (a:A)-[r:R]->(b) DELETE r RETURN id(a) = " + std::to_string(a)),
            "[[true],[true]]");
  EXPECT_EQ(count_rows("MATCH ()-[r]->() RETURN r"), 0u);
}

TEST_F(WritePartTest, TheOperatorRefusesToWriteWithoutATransaction) {
  PlanPtr plan = write_plan("CREATE (n:N) RETURN n");
  ASSERT_TRUE(plan);
  auto rows = run_row_pipeline(*plan, context(schema_of(*plan)));
  // Planning succeeded above, so the refusal comes from running the plan.
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(),
            "internal error: WritePart operator reached with no open write transaction");
  EXPECT_FALSE(has_label_name("N"));
}

TEST_F(WritePartTest, OtherClausesPassRowsThrough) {
  RowSchemaPtr schema = std::make_shared<RowSchema>();
  RowBatch rows{new_row(schema), new_row(schema)};
  Clause unwind{Clause::Unwind{make_expr(Expr::Literal{1}), "x"}};
  EXPECT_EQ(in_scope([&](core::GraphWriteTxn& w) -> Result<void, std::string> {
              RowBatch out = DADAVID_TRY(run_write_part(w, std::move(rows), unwind, Value()));
              EXPECT_EQ(out.size(), 2u);
              return {};
            }),
            "ok");
}

}  // namespace
}  // namespace dadavid::cypher::testing
