// Golden syntax errors of whole statements: the position is the furthest
// token any alternative reached, and the expectations there are listed in
// the order first recorded.
#include <gtest/gtest.h>

#include "statement_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::statement;

TEST(StatementError, FurthestTokenWithExpectationsInRecordedOrder) {
  const struct {
    const char* in;
    const char* error;
  } cases[] = {
      // The Ident test after AS failed at the 5, beyond the leftover AS.
      {"MATCH (n) RETURN n AS 5", "found 'Integer(5)' at 22..23 expected something else"},
      // The Eq test after n.a failed at the second dot.
      {"MATCH (n) SET n.a.b = 1", "found 'Dot' at 17..18 expected something else"},
      // ORDER, SKIP and LIMIT probes reached SKIP before the end check did.
      {"CREATE (a) RETURN a LIMIT 5 SKIP 2",
       "found 'Ident(\"SKIP\")' at 28..32 expected something else, or end of input"},
      // Nothing tested the token after IMPORT's path before the end check.
      {"IMPORT DATABASE '/x' foo",
       "found 'Ident(\"foo\")' at 21..24 expected end of input, or something else"},
      {"CREATE INDEX FOR (n:P) ON (n.x) foo",
       "found 'Ident(\"foo\")' at 32..35 expected end of input, or something else"},
      // The failed Eq of the path-variable lookahead lies at "(".
      {"MATCH p (a) RETURN a", "found 'LParen' at 8..9 expected something else"},
      {"MATCH (n", "found end of input at 8..8 expected any"},
      {"RETURN 1 +", "found end of input at 10..10 expected any"},
      {"MATCH (n) DETACH REMOVE n.x RETURN n",
       "found 'Ident(\"REMOVE\")' at 17..23 expected something else"},
      {"CREATE (a) RETURN a WITH a",
       "found 'Ident(\"WITH\")' at 20..24 expected something else, or end of input"},
      {"MATCH (n) RETURN n,", "found end of input at 19..19 expected any"},
      {";", "found 'Semi' at 0..1 expected something else"},
      {"", "found end of input at 0..0 expected any"},
      {"MATCH (n) RETURN n;", "found 'Semi' at 18..19 expected something else, or end of input"},
      {"COPY nodes FROM 'n.csv' WITH {'header': false}",
       "found 'Str(\"header\")' at 30..38 expected something else"},
      {"IMPORT DATABASE '/x' WITH {format: 'csv'}",
       "found 'Ident(\"WITH\")' at 21..25 expected end of input, or something else"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), std::string("error: ") + c.error) << c.in;
}

// User text cannot reach the names the grammar builds for syntax of its
// own: a call spelled like one is an unknown function, not RETURN * or IN.
TEST(StatementError, UserWrittenReservedCallsAreUnknownFunctions) {
  EXPECT_EQ(statement("RETURN __star__()"),
            "error: SyntaxError(UnknownFunction): unknown function: __star__ at 7..15");
  EXPECT_EQ(statement("MATCH (n) WHERE __in__(1, [1]) RETURN n"),
            "error: SyntaxError(UnknownFunction): unknown function: __in__ at 16..22");
  EXPECT_EQ(statement("RETURN __a__.b(1)"),
            "error: SyntaxError(UnknownFunction): unknown function: __a__.b at 7..14");
  // Not calls: variables, properties, labels and procedures of that spelling.
  EXPECT_EQ(testing::kind_of("MATCH (__n__:__L__) RETURN __n__.__k__, n.__f__(1)"), "Query");
  EXPECT_EQ(testing::kind_of("CALL __proc__() YIELD x RETURN x"), "Query");
  EXPECT_EQ(testing::kind_of("RETURN *"), "Query");
}

TEST(StatementError, NestingLimitIsItsOwnMessage) {
  std::string deep;
  for (int i = 0; i < 12000; ++i) deep += "FOREACH (x IN [1] | ";
  auto tokens = lex_tokens(deep);
  ASSERT_TRUE(tokens.ok());
  auto r = parse_statement(deep, tokens.value());
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 1u);
  const auto* message = std::get_if<std::string>(&r.error()[0].reason);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, kNestingTooDeep);
}

}  // namespace
}  // namespace dadavid::cypher
