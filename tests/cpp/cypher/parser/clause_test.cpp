// The clause sequence of a general query and its projection tail: each
// clause form, optional parts that are never given back, separators, WHERE
// shapes at every WHERE position, the copies of the first MATCH, and the
// source text of RETURN items.
#include <gtest/gtest.h>

#include "statement_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::statement;

// Whole statements are parsed and mostly checked through statement(), whose text starts with the
// statement's kind or with "error: ", so a case fixes both the chosen form and its content. Where
// only acceptance matters, kind_of is enough. What the rendered text cannot show, such as the
// number of clauses, separate ownership of copies or the kept source text, is read from the tree
// that testing::parse_ok returns.
TEST(Clause, EachClauseForm) {
  // The output is a normal form: keywords in capitals, trailing commas gone, and REMOVE n:A:B
  // split into one item per label, whereas SET n:L:M stays one item. A WITH has two places for
  // WHERE, before and after ORDER BY, SKIP and LIMIT; "THEN WHERE" marks the later one, which is
  // filled even when the earlier one is empty.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"optional match (n) return n", "Query: OPTIONAL MATCH (n) RETURN n"},
      {"Unwind [1] as x RETURN x", "Query: UNWIND __list__(1) AS x RETURN x"},
      {"CALL db.labels", "Query: CALL db.labels"},
      {"CALL p()", "Query: CALL p()"},
      {"CALL p(1, 2,)", "Query: CALL p(1, 2)"},
      {"CALL p YIELD *", "Query: CALL p YIELD *"},
      {"CALL p() YIELD a, b AS c", "Query: CALL p() YIELD a, b AS c"},
      {"CALL p() YIELD limit AS skip", "Query: CALL p() YIELD limit AS skip"},
      {"MATCH (a), (b) WHERE a.x = b.x RETURN a",
       "Query: MATCH (a), (b) WHERE Eq(a.x, b.x) RETURN a"},
      {"WITH * RETURN 1", "Query: WITH __star__() RETURN 1"},
      {"WITH *, n.x AS y RETURN y", "Query: WITH __star__(), n.x AS y RETURN y"},
      {"WITH a WHERE a > 1 ORDER BY a SKIP 1 LIMIT 2 WHERE a < 9 RETURN a",
       "Query: WITH a WHERE Gt(a, 1) ORDER BY a SKIP 1 LIMIT 2 THEN WHERE Lt(a, 9) RETURN a"},
      {"WITH a ORDER BY a WHERE a > 1 RETURN a",
       "Query: WITH a ORDER BY a THEN WHERE Gt(a, 1) RETURN a"},
      {"WITH DISTINCT a RETURN a", "Query: WITH DISTINCT a RETURN a"},
      {"MERGE (a:A), MERGE (b:B)", "Query: MERGE (a:A), MERGE (b:B)"},
      {"MERGE (a) ON CREATE SET a.x = 1, MERGE (b) RETURN a",
       "Query: MERGE (a) ON CREATE SET a.x = 1, MERGE (b) RETURN a"},
      {"OPTIONAL MATCH (n) DETACH DELETE n, r", "Query: OPTIONAL MATCH (n) DETACH DELETE n, r"},
      {"OPTIONAL MATCH (n) DELETE n", "Query: OPTIONAL MATCH (n) DELETE n"},
      {"MATCH (n) SET n.a = 1, n:L:M, n.b = n.a WITH n RETURN n",
       "Query: MATCH (n) SET n.a = 1, n:L:M, n.b = n.a WITH n RETURN n"},
      {"MATCH (n) REMOVE n:A:B, n.x WITH n RETURN n",
       "Query: MATCH (n) REMOVE n:A, n:B, n.x WITH n RETURN n"},
      {"MATCH (n) RETURN n ORDER BY n.x DESC SKIP 1 LIMIT 2",
       "Query: MATCH (n) RETURN n ORDER BY n.x DESC SKIP 1 LIMIT 2"},
      {"ORDER BY a", "error: found 'Ident(\"ORDER\")' at 0..5 expected something else"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
}

// Two MERGE items joined by a comma are one clause; written one after the
// other they are two.
TEST(Clause, MergeItemsAndClauses) {
  auto one = testing::parse_ok("MERGE (a:A), MERGE (b:B)");
  auto two = testing::parse_ok("MERGE (a:A) MERGE (b:B)");
  ASSERT_TRUE(one && two);
  // The dereference relies on both texts becoming a Query. A lone MERGE becomes a Merge statement
  // instead, as the next test shows, so each text needs its two items.
  const auto& q1 = *one->get_if<Statement::Query>();
  const auto& q2 = *two->get_if<Statement::Query>();
  // This must stop the test on failure, since the next line indexes the first clause.
  ASSERT_EQ(q1.clauses.size(), 1u);
  EXPECT_EQ(std::get<Clause::Merge>(q1.clauses[0].node).merges.size(), 2u);
  EXPECT_EQ(q2.clauses.size(), 2u);
}

TEST(Clause, MergeActionsConcatenatePerKind) {
  // The actions n.a, n.b and n.d end up in one ON CREATE list in written order, although an ON
  // MATCH stood between them; the order between the two kinds is not kept.
  EXPECT_EQ(statement("MERGE (n) ON CREATE SET n.a = 1, n.b = 2 ON MATCH SET n.c = 3 "
                      "ON CREATE SET n.d = 4"),
            "Merge: MERGE (n) ON CREATE SET n.a = 1, n.b = 2, n.d = 4 ON MATCH SET n.c = 3");
  EXPECT_EQ(statement("merge (n) on match set n.c = 3"), "Merge: MERGE (n) ON MATCH SET n.c = 3");
  EXPECT_EQ(statement("MERGE (n:Person {name: 'a'}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 1 "
                      "ON CREATE SET n:New"),
            "Merge: MERGE (n:Person {name: \"a\"}) ON CREATE SET n.c = 1, n:New ON MATCH SET n.m "
            "= 1");
  // An action that does not complete leaves its ON to the caller.
  EXPECT_EQ(statement("MERGE (n) ON CREATE n.a = 1"),
            "error: found 'Ident(\"n\")' at 20..21 expected something else");
  // The error names the furthest point reached, not the ON at offset 10 where the optional part
  // began. The text is 23 bytes long, so 23..23 is the empty span behind SET.
  EXPECT_EQ(statement("MERGE (n) ON CREATE SET"),
            "error: found end of input at 23..23 expected any");
  EXPECT_EQ(testing::kind_of("MERGE n"), "error");
  // Inside the parentheses a name is due, so match is an ordinary variable here.
  EXPECT_EQ(statement("MERGE (match)"), "Merge: MERGE (match)");
}

// Optional parts that matched are not given back; failed ones leave their
// first token to the next rule.
TEST(Clause, GreedyOptionalParts) {
  // DISTINCT is taken as the keyword as soon as it is seen and is not reread as a variable name,
  // which leaves the projection without an item.
  EXPECT_EQ(testing::kind_of("WITH distinct"), "error");
  EXPECT_EQ(testing::kind_of("CREATE (a) RETURN distinct"), "error");
  EXPECT_EQ(testing::kind_of("MATCH (n) RETURN DISTINCT"), "error");
  // ASC completes the sort item, so the DESC at 24 has no rule left to take it.
  EXPECT_EQ(statement("RETURN a ORDER BY a ASC DESC"),
            "error: found 'Ident(\"DESC\")' at 24..28 expected something else, or end of input");
  // SKIP is accepted only ahead of LIMIT; once LIMIT has been read, the SKIP at 27 is left over.
  EXPECT_EQ(statement("MATCH (n) RETURN n LIMIT 1 SKIP 2"),
            "error: found 'Ident(\"SKIP\")' at 27..31 expected something else, or end of input");
  // YIELD without a valid item is dropped, so the clause ends before it.
  EXPECT_EQ(statement("CALL p() YIELD 'x'"),
            "error: found 'Str(\"x\")' at 15..18 expected something else");
  EXPECT_EQ(statement("CALL p() YIELD $p"),
            "error: found 'Param(\"p\")' at 15..17 expected something else");
  // An alias has to be a name; a string literal does not serve as one.
  EXPECT_EQ(testing::kind_of("UNWIND [1, 2] AS 'x'"), "error");
  EXPECT_EQ(testing::kind_of("DETACH n"), "error");
  EXPECT_EQ(testing::kind_of("OPTIONAL (n)"), "error");
}

// Only the lists of the expression grammar, CALL arguments and option maps
// take a comma after their last item.
TEST(Clause, SeparatorsAndTrailingCommas) {
  // Leading and doubled commas fail even in the lists that allow a trailing one. The star has a
  // fixed place too: it may open a projection and be followed by items, but it may not come after
  // an item or take an alias. A comma in MERGE must be followed by another MERGE, so (a), (b) is
  // refused there although MATCH takes it.
  const struct {
    const char* in;
    bool parses;
  } cases[] = {
      {"RETURN f(1, 2,)", true},
      {"RETURN [1, 2, 3,]", true},
      {"RETURN {a: 1,}", true},
      {"CALL p(1,)", true},
      {"CREATE (n {a: 1,})", true},
      {"RETURN f(,1)", false},
      {"RETURN f(1,,2)", false},
      {"CREATE (n {, a: 1})", false},
      {"MATCH (n) DELETE n,", false},
      {"MATCH (n) RETURN n,", false},
      {"MERGE (a), (b)", false},
      {"CREATE (a),", false},
      {"MATCH (n) SET n.a = 1,", false},
      {"MATCH (n) REMOVE n.a,", false},
      {"RETURN n, *", false},
      {"RETURN * AS x", false},
      {"RETURN *, n", true},
      {"MATCH (n) RETURN n ORDER BY n,", false},
      {"WITH n, RETURN n", false},
      {"CALL p() YIELD a, RETURN a", false},
  };
  // Acceptance is compared with the expected flag, so a text that wrongly parses fails just as one
  // that wrongly does not.
  for (const auto& c : cases) EXPECT_EQ(testing::kind_of(c.in) != "error", c.parses) << c.in;
}

TEST(Clause, WhereShapesAtEveryPosition) {
  // A split comparison shows as its operator with two sides, and a condition kept whole is wrapped
  // in Expr(...). IN, =~, IS NULL and label tests belong to the second group, as do chained
  // comparisons and ones in parentheses. Both <> and != become Ne, and doubled parentheses leave a
  // single __grouped__.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"MATCH (n) WHERE n.age > 30 RETURN n", "Query: MATCH (n) WHERE Gt(n.age, 30) RETURN n"},
      {"MATCH (n) WHERE n.a + 1 = m.b RETURN n",
       "Query: MATCH (n) WHERE Eq(Add(n.a, 1), m.b) RETURN n"},
      {"MATCH (n) WHERE a <> b RETURN n", "Query: MATCH (n) WHERE Ne(a, b) RETURN n"},
      {"MATCH (n) WHERE a != b RETURN n", "Query: MATCH (n) WHERE Ne(a, b) RETURN n"},
      {"MATCH (n) WHERE a = b = c RETURN n",
       "Query: MATCH (n) WHERE Expr(Eq(Eq(a, b), c)) RETURN n"},
      {"MATCH (n) WHERE a IN [1, 2] RETURN n",
       "Query: MATCH (n) WHERE Expr(__in__(a, __list__(1, 2))) RETURN n"},
      {"MATCH (n) WHERE a =~ 'x.*' RETURN n",
       "Query: MATCH (n) WHERE Expr(__regex__(a, \"x.*\")) RETURN n"},
      {"MATCH (n) WHERE a IS NULL RETURN n", "Query: MATCH (n) WHERE Expr(IsNull(a)) RETURN n"},
      {"MATCH (n) WHERE ((a < b)) RETURN n",
       "Query: MATCH (n) WHERE Expr(__grouped__(Lt(a, b))) RETURN n"},
      {"WITH a WHERE a <= 1 RETURN a", "Query: WITH a WHERE Le(a, 1) RETURN a"},
      {"WITH a LIMIT 1 WHERE a >= 1 RETURN a",
       "Query: WITH a LIMIT 1 THEN WHERE Ge(a, 1) RETURN a"},
      {"MATCH (n) WHERE n.a = 1 SET n.c = 3",
       "MatchThenSet: MATCH (n) WHERE Eq(n.a, 1) SET n.c = 3"},
      {"MATCH (n) WHERE n:A REMOVE n:A", "Remove: MATCH (n) WHERE Expr(HasLabel(n, A)) REMOVE n:A"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
}

// The query lends itself copies of a leading plain MATCH.
TEST(Clause, LeadingMatchCopies) {
  auto s = testing::parse_ok("MATCH (n) WHERE n.x > 1 WITH n MATCH (m) RETURN n");
  ASSERT_TRUE(s);
  const auto& q = *s->get_if<Statement::Query>();
  // The pattern (m) of the second MATCH is not copied, so the size stays 1.
  ASSERT_EQ(q.patterns.size(), 1u);
  EXPECT_EQ(debug_text(q.patterns[0]), "(n)");
  ASSERT_TRUE(q.where_clause);
  EXPECT_EQ(debug_text(*q.where_clause), "Gt(n.x, 1)");
  const auto& first = std::get<Clause::Match>(q.clauses[0].node);
  EXPECT_TRUE(first.where_clause && *first.where_clause == *q.where_clause);
  // The two conditions are equal in content but must own separate nodes.
  EXPECT_NE(first.where_clause->left.get(), q.where_clause->left.get());

  // None of these begins with a plain MATCH, so the query-level fields stay empty, even for
  // OPTIONAL MATCH, which does have a pattern.
  for (const char* text : {"OPTIONAL MATCH (n) RETURN n", "WITH 1 AS x RETURN x", "RETURN 1"}) {
    auto other = testing::parse_ok(text);
    ASSERT_TRUE(other) << text;
    const auto& oq = *other->get_if<Statement::Query>();
    EXPECT_TRUE(oq.patterns.empty()) << text;
    EXPECT_FALSE(oq.where_clause) << text;
  }
  auto two = testing::parse_ok("MATCH (a), (b) MATCH (c) RETURN a");
  ASSERT_TRUE(two);
  // Both comma-separated patterns of the first MATCH count, while (c) belongs to a later clause; a
  // result of 3 would mean that every MATCH was collected.
  EXPECT_EQ(two->get_if<Statement::Query>()->patterns.size(), 2u);
}

// An unaliased item keeps the text its expression was written as, inner
// spacing and line breaks included; aliased, star and WITH items keep none.
TEST(Clause, SourceTextOfReturnItems) {
  // Each item is rendered as its source text in brackets, or "_" when it has none, followed by its
  // alias if there is one.
  auto items = [](std::string_view text) {
    auto s = testing::parse_ok(text);
    EXPECT_TRUE(s) << text;
    std::string out;
    // An ASSERT cannot be used in a lambda that returns a value, so a failed parse is reported
    // above and leaves here with an empty string before the null pointer is used.
    if (!s) return out;
    const auto* q = s->get_if<Statement::Query>();
    for (const auto& item : q->return_items) {
      if (!out.empty()) out += " | ";
      out += item.source_text ? "[" + *item.source_text + "]" : "_";
      if (item.alias) out += " alias " + *item.alias;
    }
    return out;
  };
  EXPECT_EQ(items("RETURN n.name"), "[n.name]");
  // The text runs from the first to the last token of the expression, so the blanks around the
  // item are dropped and the double blanks inside it stay.
  EXPECT_EQ(items("RETURN  a  +  b  "), "[a  +  b]");
  EXPECT_EQ(items("RETURN a +\n b"), "[a +\n b]");
  EXPECT_EQ(items("RETURN n.name AS name"), "_ alias name");
  EXPECT_EQ(items("RETURN n.name as Name"), "_ alias Name");
  EXPECT_EQ(items("RETURN n.name, n.age AS a"), "[n.name] | _ alias a");
  EXPECT_EQ(items("RETURN *, toUpper( n.x )"), "_ | [toUpper( n.x )]");
  EXPECT_EQ(items("RETURN \u00e9t\u00e9.x"), "[\u00e9t\u00e9.x]");
  // The function name keeps its written case here, although the parsed tree prints it as count(*).
  EXPECT_EQ(items("RETURN CoUnT(*)"), "[CoUnT(*)]");
  auto s = testing::parse_ok("WITH n AS m, n RETURN m");
  ASSERT_TRUE(s);
  const auto& with = std::get<Clause::With>(s->get_if<Statement::Query>()->clauses[0].node);
  // The second item, n, has no alias, so this shows that WITH stores no source text even where
  // RETURN would.
  EXPECT_FALSE(with.items[1].source_text);
  // A RETURN of a short form keeps its source text too.
  auto c = testing::parse_ok("CREATE (a) RETURN a.x");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->get_if<Statement::CreatePatternReturn>()->return_items[0].source_text, "a.x");
}

// No word is reserved: keywords serve as names wherever a name is due.
TEST(Clause, KeywordsAsNames) {
  // The names sit in different places: pattern variable, label, property key, relationship
  // variable and alias. In each of them the position decides, so match:Return is a variable with a
  // label and n.return is a property.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"MATCH (match:Return {limit: 1}) RETURN match",
       "Query: MATCH (match:Return {limit: 1}) RETURN match"},
      {"MATCH (n) REMOVE n:Match, n.return RETURN n",
       "RemoveReturn: MATCH (n) REMOVE n:Match, n.return RETURN n"},
      {"MATCH (n)-[where]->(m) RETURN where", "Query: MATCH (n)-[where]->(m) RETURN where"},
      {"UNWIND [1] AS union RETURN union", "Query: UNWIND __list__(1) AS union RETURN union"},
      {"RETURN 1 AS order", "Query: RETURN 1 AS order"},
      {"MATCH (n) SET n.set = 1", "MatchThenSet: MATCH (n) SET n.set = 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
  // Keywords match ASCII case only, by whole identifier.
  EXPECT_EQ(testing::kind_of("MATCH (n) WHEREAS n.x = 1 SET n.y = 1"), "error");
  // A quoted 'UNION' is a string token and does not join two queries.
  EXPECT_EQ(testing::kind_of("RETURN 1 'UNION' RETURN 2"), "error");
}

}  // namespace
}  // namespace dadavid::cypher
