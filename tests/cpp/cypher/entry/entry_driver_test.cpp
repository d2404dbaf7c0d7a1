// The statement sequence driver: separators, leftovers, the pipeline and
// the texts of syntax and validation failures.
#include <gtest/gtest.h>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/lexer.h"
#include "cypher/entry/statement_driver.h"
#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;
using testing::entry_statement;

// Renders a parse as a short text so that tables can compare it. A plain statement gives its kind
// name, and a pipeline adds its members in brackets, as "RETURN 1; RETURN 2" gives
// "Pipeline[Query,Query]". On failure the text is parsed a second time to get the message.
std::string shape(std::string_view text) {
  StatementPtr s = entry_statement(text);
  if (!s) return "error: " + entry_outcome(text);
  std::string out(statement_kind_name(s->kind()));
  if (const auto* p = s->get_if<Statement::Pipeline>()) {
    out += "[";
    for (const Statement& m : p->statements) {
      // An opening bracket at the end of the output marks the first member, which takes no comma.
      if (out.back() != '[') out += ",";
      out += statement_kind_name(m.kind());
    }
    out += "]";
  }
  return out;
}

// Empty text is an empty pipeline, a single statement stands without a pipeline around it, and
// extra semicolons after a statement add no member.
TEST(StatementDriver, SequencesAndPipelines) {
  const testing::TextCase cases[] = {
      {"", "Pipeline[]"},
      {"RETURN 1", "Query"},
      {"RETURN 1;", "Query"},
      {"RETURN 1;;;", "Query"},
      {"RETURN 1; RETURN 2", "Pipeline[Query,Query]"},
      {"RETURN 1;; CREATE (n);", "Pipeline[Query,CreatePattern]"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.input), c.expected) << c.input;
}

TEST(StatementDriver, PipelineKeepsTextOrder) {
  StatementPtr s = entry_statement("RETURN 1 AS a; RETURN 2 AS b");
  ASSERT_TRUE(s);
  // std::get throws when the statement is of another kind, which fails the test.
  const auto& p = std::get<Statement::Pipeline>(s->node);
  // The size is asserted first because the lines below index both members.
  ASSERT_EQ(p.statements.size(), 2u);
  EXPECT_EQ(std::get<Statement::Query>(p.statements[0].node).return_items[0].alias, "a");
  EXPECT_EQ(std::get<Statement::Query>(p.statements[1].node).return_items[0].alias, "b");
}

TEST(StatementDriver, SyntaxFailures) {
  const testing::TextCase cases[] = {
      {";", "found 'Semi' at 0..1 expected "},
      {"; RETURN 1", "found 'Semi' at 0..1 expected "},
      {"MATCH (n", "found end of input at 8..8 expected "},
      {"RETURN 1 RETURN 2", "found 'Ident(\"RETURN\")' at 9..15 expected "},
      // Offsets count bytes: "é" is two.
      {"RETURN 'é' RETURN 2", "found 'Ident(\"RETURN\")' at 12..18 expected "},
  };
  for (const auto& c : cases) {
    const std::string got = entry_outcome(c.input);
    // The rows hold the message up to "expected " and leave the list of tokens after it open.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.input << " -> " << got;
    // Where the thing found is a token, this phrase has to come from the list of what was
    // expected: the text could also have ended there.
    EXPECT_NE(got.find("end of input"), std::string::npos) << got;
  }
}

TEST(StatementDriver, OtherFailureTexts) {
  // A validation message arrives verbatim, with no position.
  EXPECT_EQ(entry_outcome("MATCH (n) RETURN m"),
            "SyntaxError(UndefinedVariable): variable 'm' is not in scope");
  // Lexer value errors keep their own text.
  EXPECT_EQ(entry_outcome("RETURN 99999999999999999999"),
            "SyntaxError(IntegerOverflow): integer literal out of range");
  // A user-written reserved call passes for no syntax.
  EXPECT_EQ(entry_outcome("RETURN __star__()"),
            "SyntaxError(UnknownFunction): unknown function: __star__");
}

// Calls the lexer and parse_tokens directly, without parse_query. The text is grammatical, so the
// failure shows that parse_tokens validates too: the grouping key is n.x, which does not cover the
// n in "count(*) + n.y".
TEST(StatementDriver, ParseTokensValidatesOnTheCallingThread) {
  const std::string text = "MATCH (n) RETURN n.x AS x, count(*) + n.y";
  auto tokens = lex_tokens(text);
  ASSERT_TRUE(tokens.ok());
  auto r = parse_tokens(text, tokens.value());
  ASSERT_FALSE(r.ok());
  // A validation failure has the same error kind as a syntax failure.
  EXPECT_EQ(r.error().kind, CypherErrorKind::Parse);
  EXPECT_EQ(r.error().message,
            "SyntaxError(AmbiguousAggregationExpression): variable 'n' is not a grouping key");
}

}  // namespace
}  // namespace dadavid::cypher
