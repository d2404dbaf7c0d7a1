// Which statement kind a text becomes: the short forms ending in RETURN,
// the commands and the general query, tried in that order, each of the
// first two kept only when the statement ends right after it.
#include <gtest/gtest.h>

#include "statement_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::kind_of;
using testing::statement;

// The end check decides many rows: in "CREATE (a) SET a.x = 1" the short form stops at SET, which
// is no end, so the text becomes a Query. Other rows mark limits of the short forms. Two patterns
// in one MATCH are accepted before DELETE but not before SET. Two MATCH clauses are accepted
// before SET, but before DELETE only when a RETURN follows. A WHERE between two MATCH clauses, or
// a second MERGE, also leads to Query.
TEST(StatementKind, FirstFormThatParsesAndEndsWins) {
  const struct {
    const char* in;
    const char* kind;
  } cases[] = {
      {"CREATE (a)", "CreatePattern"},
      {"CREATE (a), (b)", "CreatePattern"},
      {"CREATE (a) RETURN a", "CreatePatternReturn"},
      {"create (n) return n", "CreatePatternReturn"},
      {"CREATE (a) SET a.x = 1", "Query"},
      {"MATCH (n) SET n.x = 1", "MatchThenSet"},
      {"MATCH (n) SET n.x = 1 RETURN n", "MatchThenSetReturn"},
      {"MATCH (n) SET n.x = 1 WITH n RETURN n", "Query"},
      {"MATCH (a),(b) SET a.x=1", "Query"},
      {"MATCH (a) MATCH (b) SET a.x = b.x", "MatchThenSet"},
      {"MATCH (a) WHERE a.x = 1 MATCH (b) SET b.y = 1 RETURN b", "Query"},
      {"MATCH (a),(b) DELETE a,b", "MatchThenDelete"},
      {"MATCH (n) DETACH DELETE n", "MatchThenDelete"},
      {"MATCH (a) MATCH (b) DELETE a", "Query"},
      {"MATCH (a) MATCH (b) DELETE a RETURN a", "MatchThenDeleteReturn"},
      {"MATCH (n) DETACH DELETE n RETURN count(*)", "MatchThenDeleteReturn"},
      {"MATCH (n) REMOVE n:A:B, n.x", "Remove"},
      {"MATCH (n) REMOVE n:A:B, n.x RETURN n", "RemoveReturn"},
      {"MERGE (n)", "Merge"},
      {"MERGE (a:P {k: 1}) ON CREATE SET a.c = 1 ON MATCH SET a.s = 2 RETURN a", "MergeReturn"},
      {"MERGE (a) MERGE (b) RETURN a, b", "Query"},
      {"MERGE (a) MERGE (b)", "Query"},
      {"FOREACH (x IN [1, 2] | CREATE (:N {v: x}))", "Foreach"},
      {"CREATE INDEX FOR (p:Person) ON (p.name)", "CreateIndex"},
      {"DROP INDEX FOR (p:Person) ON (p.name)", "DropIndex"},
      {"CREATE CONSTRAINT ON (n:P) ASSERT n.e IS UNIQUE", "CreateConstraint"},
      {"DROP CONSTRAINT ON (n:P) ASSERT EXISTS(n.e)", "DropConstraint"},
      {"COPY nodes FROM 'n.csv'", "Copy"},
      {"EXPORT DATABASE '/tmp/out'", "ExportDatabase"},
      {"IMPORT DATABASE '/tmp/out'", "ImportDatabase"},
      {"RETURN 1 UNION RETURN 2", "Union"},
      {"RETURN 1", "Query"},
      {"MATCH (n) RETURN n", "Query"},
      {"UNWIND [1, 2] AS x CREATE (:N {v: x})", "Query"},
      {"OPTIONAL MATCH (n) RETURN n", "Query"},
      {"MATCH (n) LIMIT 5", "Query"},
  };
  // Only the kind is compared here, so a row says nothing about the parsed contents; the next test
  // covers those.
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.in), c.kind) << c.in;
}

// Rendering normalises what was written: keywords come out in upper case, and REMOVE
// n:Person:Admin is split into one item per label. A WHERE with one comparison prints as Gt(n.age,
// 30), while a condition joined by AND prints inside Expr(...), so the two are held in different
// forms. A list literal appears as a call to __list__.
TEST(StatementKind, FieldsOfTheShortForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE (a), (b) RETURN a, b ORDER BY a.x DESC SKIP 1 LIMIT 10",
       "CreatePatternReturn: CREATE (a), (b) RETURN a, b ORDER BY a.x DESC SKIP 1 LIMIT 10"},
      {"create (a) return distinct a", "CreatePatternReturn: CREATE (a) RETURN DISTINCT a"},
      {"MATCH (n) WHERE n.age > 30 SET n.old = true RETURN n",
       "MatchThenSetReturn: MATCH (n) WHERE Gt(n.age, 30) SET n.old = true RETURN n"},
      {"MATCH (n) WHERE n.a = 1 AND n.b = 2 SET n.c = 3 RETURN n",
       "MatchThenSetReturn: MATCH (n) WHERE Expr(And(Eq(n.a, 1), Eq(n.b, 2))) SET n.c = 3 RETURN "
       "n"},
      {"MATCH (a) MATCH (b) SET a.x = b.x", "MatchThenSet: MATCH (a) MATCH (b) SET a.x = b.x"},
      {"MATCH (n) DETACH DELETE n RETURN count(*)",
       "MatchThenDeleteReturn: MATCH (n) DETACH DELETE n RETURN count(*)"},
      {"MATCH (n) DELETE n, m RETURN n", "MatchThenDeleteReturn: MATCH (n) DELETE n, m RETURN n"},
      {"match (n) delete n", "MatchThenDelete: MATCH (n) DELETE n"},
      {"MATCH (n) WHERE n.age > 30 DELETE n",
       "MatchThenDelete: MATCH (n) WHERE Gt(n.age, 30) DELETE n"},
      {"MATCH (a), (b) DELETE a, b", "MatchThenDelete: MATCH (a), (b) DELETE a, b"},
      {"MATCH (n:Person) REMOVE n:Person:Admin, n.age",
       "Remove: MATCH (n:Person) REMOVE n:Person, n:Admin, n.age"},
      {"MERGE p = (a)-[:KNOWS]->(b) RETURN p", "MergeReturn: MERGE p = (a)-[:KNOWS]->(b) RETURN p"},
      {"MERGE (n:Person {id: 1}) ON CREATE SET n.created = true ON MATCH SET n.seen = true",
       "Merge: MERGE (n:Person {id: 1}) ON CREATE SET n.created = true ON MATCH SET n.seen = "
       "true"},
      {"FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x}))",
       "Foreach: (x IN __list__(1, 2, 3) | Query: CREATE (:N {v: x}))"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
}

// A FOREACH body is never a short form or a command: the ")" after it
// fails every end check, so the general query reads it; a FOREACH inside
// it is therefore never read.
TEST(StatementKind, ForeachBodyIsAlwaysAGeneralQuery) {
  // At the top level, a body of this shape is a MatchThenSet, which makes it a good probe for the
  // rule that bodies are read as general queries.
  auto s = testing::parse_ok("FOREACH (x IN [1] | MATCH (n) SET n.x = x)");
  ASSERT_TRUE(s);
  const auto* f = s->get_if<Statement::Foreach>();
  ASSERT_TRUE(f);
  // The body is a list of statements, so its size is checked before the first element is read.
  ASSERT_EQ(f->body.size(), 1u);
  EXPECT_EQ(f->body[0].kind(), StatementKind::Query);
  EXPECT_EQ(kind_of("FOREACH (x IN [1] | FOREACH (y IN [2] | CREATE (n)))"), "error");
  // Both parentheses are required: this row lacks the pair, and the next lacks only the closing
  // one.
  EXPECT_EQ(kind_of("FOREACH x IN [1] | CREATE (n)"), "error");
  EXPECT_EQ(kind_of("FOREACH (x IN [1] | CREATE (n)"), "error");
  // A UNION inside the body is still allowed and counts as one body statement whose two sides are
  // general queries.
  EXPECT_EQ(statement("FOREACH (x IN [1] | RETURN 1 UNION RETURN 2)"),
            "Foreach: (x IN __list__(1) | Union(all=false): Query: RETURN 1 | Query: RETURN 2)");
}

// The chain groups as 1 UNION (2 UNION ALL 3). Each node's all flag belongs to the UNION directly
// after its left side, so the outer node has false and the inner one true.
TEST(StatementKind, UnionChainsNestToTheRight) {
  EXPECT_EQ(statement("RETURN 1 UNION RETURN 2 UNION ALL RETURN 3"),
            "Union(all=false): Query: RETURN 1 | Union(all=true): Query: RETURN 2 | Query: "
            "RETURN 3");
  EXPECT_EQ(statement("RETURN 1 union all RETURN 2"),
            "Union(all=true): Query: RETURN 1 | Query: RETURN 2");
  // UNION counts as an end for the statement before it. That is why the left side stays a
  // MatchThenSet instead of falling through to Query.
  EXPECT_EQ(statement("MATCH (n) SET n.x = 1 UNION CREATE (a)"),
            "Union(all=false): MatchThenSet: MATCH (n) SET n.x = 1 | CreatePattern: CREATE (a)");
  // Once UNION is read, a right side is mandatory; the parser does not fall back to a finished
  // "RETURN 1". The text is 14 characters long, so the error lies at 14..14.
  EXPECT_EQ(statement("RETURN 1 UNION"), "error: found end of input at 14..14 expected any");
  // Keywords match whole identifiers only: UNIONALL is not UNION followed by ALL, and ALLX below
  // is not ALL followed by X.
  EXPECT_EQ(kind_of("RETURN 1 UNIONALL RETURN 2"), "error");
  EXPECT_EQ(kind_of("RETURN 1 UNION ALLX RETURN 2"), "error");
  EXPECT_EQ(kind_of("UNION RETURN 1"), "error");
}

// A long chain is parsed by a loop and released without recursion.
TEST(StatementKind, LongUnionChainCostsNoStack) {
  std::string text = "RETURN 0";
  // The loop adds 19999 clauses to the first RETURN, giving 20000 queries joined by 19999 unions.
  for (int i = 1; i < 20000; ++i) text += " UNION ALL RETURN " + std::to_string(i);
  // The result owns the whole chain, so leaving the test also exercises its release; a destructor
  // that recursed along the right sides would go 19999 levels deep.
  auto s = testing::parse_ok(text);
  ASSERT_TRUE(s);
  size_t depth = 0;
  const Statement* at = s.get();
  // Since chains nest to the right, following right visits every union. The walk ends at the last
  // RETURN, which is not a Union, and it is a loop so that the test itself needs no deep stack.
  while (const auto* u = at->get_if<Statement::Union>()) {
    EXPECT_EQ(u->left->kind(), StatementKind::Query);
    at = u->right.get();
    ++depth;
  }
  // One level is counted per UNION ALL, not per query, hence one less than 20000.
  EXPECT_EQ(depth, 19999u);
}

}  // namespace
}  // namespace dadavid::cypher
