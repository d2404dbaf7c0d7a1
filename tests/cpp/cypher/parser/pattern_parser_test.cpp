// The shared pattern rules run directly on a token input: node patterns,
// relationship patterns with their direction and range tables, path steps,
// and the list rules with their comma settings.
#include "cypher/parser/pattern_parser.h"

#include <gtest/gtest.h>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/lexer.h"

namespace dadavid::cypher {
namespace {

// Runs `rule` over the whole text; the result's debug text, or "error" when
// the rule fails or leaves tokens over.
template <class Rule>
std::string run(std::string_view text, Rule rule) {
  auto tokens = lex_tokens(text);
  // A lexer failure gets its own text, so a row expecting "error" cannot pass merely because its
  // input did not lex.
  if (!tokens.ok()) return "lex error";
  TokenInput in(text, tokens.value());
  auto out = rule(in);
  // A rule may succeed on a prefix, so leftover tokens count as failure too. For "(a)-[:R]->" the
  // pattern rule accepts "(a)" and stops, and this check is what turns that into "error".
  if (!out || !in.at_end()) return "error";
  return *out;
}

std::string pattern(std::string_view text) {
  return run(text, [](TokenInput& in) -> std::optional<std::string> {
    auto p = parse_pattern(in);
    if (!p) return std::nullopt;
    return debug_text(*p);
  });
}

// A relationship between two nodes, shown as the pattern's debug text.
std::string relationship(std::string_view rel) {
  // The rule under test is always parse_pattern, so "-->" is read as "(a)-->(b)". A malformed
  // relationship shows up as leftover tokens after "(a)" or as a failed parse, and both come back
  // as "error".
  return pattern("(a)" + std::string(rel) + "(b)");
}

// Repeated labels are all kept ("A:A"), while a repeated property key keeps its last value, so {a:
// 1, a: 2} becomes {a: 2}. An empty map stays distinct from no map. One trailing comma is accepted
// and a leading one is not, and labels must come before the map.
TEST(PatternParser, NodePatternsFillExactlyThePartsWritten) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"()", "()"},
      {"(n)", "(n)"},
      {"(:L)", "(:L)"},
      {"({a: 1})", "( {a: 1})"},
      {"(n:L {a: 1})", "(n:L {a: 1})"},
      {"(n:L {})", "(n:L {})"},
      {"(n:A:A)", "(n:A:A)"},
      {"(n: A)", "(n:A)"},
      {"(match)", "(match)"},
      {"(n:MATCH {limit: 1})", "(n:MATCH {limit: 1})"},
      {"(n {a: 1, a: 2})", "(n {a: 2})"},
      {"(n {a: 1,})", "(n {a: 1})"},
      {"(n {a: 1}:L)", "error"},
      {"('x')", "error"},
      {"(1)", "error"},
      {"(n {a: })", "error"},
      {"(n:)", "error"},
      {"(n {'a': 1})", "error"},
      {"(n {, a: 1})", "error"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(pattern(c.in), c.out) << c.in;
}

// A single number fills both bounds (*2 is 2..2), a missing lower bound becomes 1 (*..3 is 1..3),
// and a missing upper bound stays open (*2.. is 2..). Bounds are not compared with each other, so
// *3..1 is kept as written. The largest bound is 4294967295, the top of 32 unsigned bits; one more
// is an error. The range sits after the types and before the map.
TEST(PatternParser, RelationshipDirectionsTypesAndRanges) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"-->", "(a)-->(b)"},
      {"-[]->", "(a)-->(b)"},
      {"<--", "(a)<--(b)"},
      {"--", "(a)--(b)"},
      {"-[r]-", "(a)-[r]-(b)"},
      {"<-[r]-", "(a)<-[r]-(b)"},
      {"<-[r]->", "(a)-[r]-(b)"},  // both arrowheads: undirected
      {"-[:KNOWS|LIKES|:FOLLOWS]-", "(a)-[:`KNOWS|LIKES|FOLLOWS`]-(b)"},
      {"-[:A|A]->", "(a)-[:`A|A`]->(b)"},
      {"-[*]->", "(a)-[*1..]->(b)"},
      {"-[*2]->", "(a)-[*2..2]->(b)"},
      {"-[*2..]->", "(a)-[*2..]->(b)"},
      {"-[*..3]->", "(a)-[*1..3]->(b)"},
      {"-[*..]->", "(a)-[*1..]->(b)"},
      {"-[*0..0]->", "(a)-[*0..0]->(b)"},
      {"-[*1..3]->", "(a)-[*1..3]->(b)"},
      {"-[*3..1]->", "(a)-[*3..1]->(b)"},
      {"-[*4294967295]->", "(a)-[*4294967295..4294967295]->(b)"},
      {"-[{}]->", "(a)-[ {}]->(b)"},
      {"-[r:T {a: 1}]->", "(a)-[r:T {a: 1}]->(b)"},
      {"-[where]->", "(a)-[where]->(b)"},
      {"-[r:T*1..2 {w: 0}]->", "(a)-[r:T*1..2 {w: 0}]->(b)"},
      {"<-->", "error"},
      {"-", "error"},
      {"-[:A|]->", "error"},
      {"-[:]->", "error"},
      {"-[:A:B]->", "error"},
      {"-[*4294967296]->", "error"},
      {"-[*-1]->", "error"},
      {"-[*1.5]->", "error"},
      {"-[*2:KNOWS]->", "error"},
      {"-[r {a: 1} *2]->", "error"},
      {"-[$x]->", "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(relationship(c.in), c.out) << c.in;
}

// Debug text cannot tell a default from a written bound, as *..3 and *1..3 both print *1..3, so
// this test reads the parsed fields themselves.
TEST(PatternParser, RangeFieldsAreTheStoredValues) {
  auto tokens = lex_tokens("-[*..3]->");
  ASSERT_TRUE(tokens.ok());
  TokenInput in("-[*..3]->", tokens.value());
  auto r = parse_relationship_pattern(in);
  // Both the relationship and its range are optional; the test must stop here if either is absent,
  // because the next lines dereference them.
  ASSERT_TRUE(r && r->range);
  EXPECT_EQ(r->range->min, 1u);
  EXPECT_EQ(r->range->max, 3u);
  // Direction is held in two flags, and a relationship pointing right is the case where both are
  // false.
  EXPECT_FALSE(r->is_incoming);
  EXPECT_FALSE(r->is_undirected);
}

// A path grows by whole steps, each a relationship followed by a node. When the node is missing,
// the rule goes back to the end of the last complete step and still succeeds with what it has.
TEST(PatternParser, PathStepsStopBeforeAnIncompleteStep) {
  EXPECT_EQ(pattern("(a)-[:R]->(b)<-[:S]-(c)"), "(a)-[:R]->(b)<-[:S]-(c)");
  EXPECT_EQ(pattern("p = (a)--(b)"), "p = (a)--(b)");
  EXPECT_EQ(pattern("(a)-[:R]->"), "error");
  // Two relationships in a row leave the first without a node, so parsing stops after "(a)" and
  // the rest is left over.
  EXPECT_EQ(pattern("(a)-[:R]->-[:S]->(b)"), "error");
  auto tokens = lex_tokens("(a)-[:R]->(b)-[:S]->");
  ASSERT_TRUE(tokens.ok());
  // Going through run would only give "error" here. Calling the rule directly shows the accepted
  // prefix and the position where it stopped.
  TokenInput in("", tokens.value());
  auto p = parse_pattern(in);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rels.size(), 1u);
  // The count is 3 tokens for "(a)", 6 for "-[:R]->" and 3 for "(b)", so position 12 is the dash
  // that opens the second step.
  EXPECT_EQ(in.pos(), 12u);  // the incomplete step consumed nothing
}

TEST(PatternParser, ListsRejectALeadingCommaAndObeyTheirMinimum) {
  auto list = [](std::string_view text, grammar::ListSetting setting) {
    return run(text, [&](TokenInput& in) -> std::optional<std::string> {
      auto items = collect_expression_list(in, setting);
      if (!items) return std::nullopt;
      return std::to_string(items->size());
    });
  };
  // The 1 makes an empty list fail, and the false leaves a trailing comma unread. Call arguments
  // differ in both: they may be empty and may end in a comma.
  const grammar::ListSetting targets{1, UINT64_MAX, false};  // e.g. DELETE targets
  EXPECT_EQ(list("a, b,", grammar::kCallArguments), "2");
  EXPECT_EQ(list("", grammar::kCallArguments), "0");
  EXPECT_EQ(list(", a", grammar::kCallArguments), "error");
  EXPECT_EQ(list("a, b", targets), "2");
  EXPECT_EQ(list("a, b,", targets), "error");  // the comma is left over
  EXPECT_EQ(list("", targets), "error");
  auto labels = [](std::string_view text, TokenKind prefix, uint64_t min) {
    return run(text, [&](TokenInput& in) -> std::optional<std::string> {
      auto names = collect_labels(in, prefix, min);
      if (!names) return std::nullopt;
      std::string out;
      // The ";" after each name keeps the boundaries visible, so "A;B;" cannot be confused with a
      // single name "AB".
      for (const auto& n : *names) out += n + ";";
      return out;
    });
  };
  EXPECT_EQ(labels(":A:B", TokenKind::Colon, 0), "A;B;");
  // With a minimum of 0, finding no prefix is a success with no names; with a minimum of 1, the
  // same empty input fails on the next line.
  EXPECT_EQ(labels("", TokenKind::Colon, 0), "");
  EXPECT_EQ(labels("", TokenKind::Dot, 1), "error");
  EXPECT_EQ(labels(".x.y", TokenKind::Dot, 1), "x;y;");
}

}  // namespace
}  // namespace dadavid::cypher
