// The nesting pre-scan and the decisions parse_query takes from it: refuse
// the text, parse it on the large-stack thread, mark it deep.
#include <gtest/gtest.h>

#include "cypher/entry/prescan.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/token_input.h"
#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;
using testing::repeat;

NestingPeaks peaks_of(std::string_view text) {
  auto tokens = lex_tokens(text);
  EXPECT_TRUE(tokens.ok()) << text;
  return tokens.ok() ? prescan_nesting(tokens.value()) : NestingPeaks{};
}

std::string nested_parens(size_t n) {
  return "RETURN " + repeat("(", n) + "1" + repeat(")", n);
}
std::string plus_chain(size_t n) {
  return "RETURN 1" + repeat("+1", n);
}
std::string union_chain(size_t n) {
  return "RETURN 1 AS x" + repeat(" UNION RETURN 1 AS x", n);
}

struct PeakCase {
  std::string text;
  NestingPeaks peaks;  // cost, depth, chain, unions, clauses
};

TEST(Prescan, PeaksFollowTheTokenTable) {
  const PeakCase cases[] = {
      {"", {0, 0, 0, 0, 0}},
      {"RETURN ((1))", {140, 2, 0, 0, 1}},
      {"RETURN (((1)))", {210, 3, 0, 0, 1}},
      {"RETURN 1 + 2 * 3", {42, 0, 2, 0, 1}},
      // WITH resets the chain STARTS added, in the innermost frame.
      {"RETURN a STARTS WITH b", {21, 0, 1, 0, 2}},
      {"RETURN (a ENDS WITH b + c)", {91, 1, 1, 0, 2}},
      // A comma ends the chain of its frame only.
      {"RETURN [1 + 2, 3]", {91, 1, 1, 0, 1}},
      {"RETURN 1 + (2 + 3, 4)", {112, 1, 2, 0, 1}},
      // Property names after a dot are no keywords.
      {"RETURN n.case, n.union, n.end", {0, 0, 0, 0, 1}},
      {"RETURN CASE WHEN a THEN b END", {14, 1, 0, 0, 1}},
      {"RETURN CASE WHEN a THEN b Case WHEN c THEN d end END", {28, 2, 0, 0, 1}},
      // END pops only a CASE frame on top; a stray bracket with the bottom
      // frame alone changes nothing.
      {"RETURN (END)", {70, 1, 0, 0, 1}},
      {"RETURN 1) + 2", {21, 0, 1, 0, 1}},
      // A map key "case" opens a frame the brace then pops, leaving the
      // brace's own frame open.
      {"RETURN {case: 1}, 2", {84, 2, 0, 0, 1}},
      {"RETURN 1 UNION RETURN 1 UNION ALL RETURN 1", {28, 0, 0, 2, 3}},
      // A semicolon resets everything but the peaks.
      {"RETURN (((1))); RETURN 1", {210, 3, 0, 0, 1}},
      {"RETURN 1 UNION RETURN 1; RETURN 1 UNION RETURN 1", {14, 0, 0, 1, 2}},
      {"RETURN 1 = 2 AND NOT 3 IN 4 OR x IS NULL", {126, 0, 6, 0, 1}},
  };
  for (const PeakCase& c : cases) EXPECT_EQ(peaks_of(c.text), c.peaks) << c.text;
}

struct Threshold {
  std::string text;
  bool parse_thread;
  bool deep;
};

TEST(Prescan, ThresholdsChooseThreadAndDeepFlag) {
  const Threshold cases[] = {
      {nested_parens(2), false, false}, {nested_parens(3), true, false},
      {nested_parens(14), true, false}, {nested_parens(15), true, true},
      {plus_chain(47), false, false},   {plus_chain(48), false, true},
      {plus_chain(49), true, true},     {union_chain(16), false, false},
      {union_chain(17), true, false},   {union_chain(71), true, false},
      {union_chain(72), true, true},    {"RETURN (((1))); RETURN 1", true, false},
  };
  for (const Threshold& c : cases) {
    const NestingPeaks p = peaks_of(c.text);
    EXPECT_EQ(needs_parse_thread(p), c.parse_thread) << c.text;
    auto parsed = parse_query(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed.value().deep, c.deep) << c.text;
  }
}

TEST(Prescan, CostLimitRefusesBeforeParsing) {
  EXPECT_EQ(peaks_of(nested_parens(1428)).cost, 99960u);
  EXPECT_EQ(entry_outcome(nested_parens(1428)), "ok");
  EXPECT_EQ(peaks_of(nested_parens(1429)).cost, 100030u);
  EXPECT_EQ(entry_outcome(nested_parens(1429)), kNestingTooDeep);
  // A text that does not even parse is refused with the nesting message:
  // nothing is parsed.
  EXPECT_EQ(entry_outcome(repeat("(", 1429)), kNestingTooDeep);
}

// A long flat text is deep however little it nests: execution recurses
// once per clause, label and property of a pattern. Clause keywords are
// counted per statement of a pipeline.
TEST(Prescan, LongTextsAreDeepAndClauseCountsAreBounded) {
  const auto withs = [](size_t n) { return repeat("WITH 1 AS x ", n) + "RETURN x"; };
  for (const auto& [text, deep] : std::vector<std::pair<std::string, bool>>{
           {withs(127), false},  // 510 tokens
           {withs(128), true},
           {"MATCH (n" + repeat(":A", 252) + ") RETURN n", false},  // 510 tokens
           {"MATCH (n" + repeat(":A", 256) + ") RETURN n", true},
       }) {
    auto parsed = parse_query(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().deep, deep) << text.substr(0, 40);
  }
  EXPECT_EQ(peaks_of(withs(3) + "; " + withs(2)).clauses, 4u);
  EXPECT_EQ(entry_outcome(withs(kMaxClauses - 1)), "ok");
  const std::string refused = entry_outcome(withs(kMaxClauses));
  EXPECT_NE(refused.find("more than 32768 clauses"), std::string::npos) << refused;
}

// Nesting the pre-scan cannot see still makes the statement deep, so it
// executes on a large stack.
TEST(Prescan, GrammarNestingMarksDeep) {
  const std::string chains[] = {
      "RETURN x" + repeat(".a", 200),
      "RETURN x" + repeat("[0]", 200),
      "RETURN 'a'" + repeat(" STARTS WITH 'a'", 200),
  };
  for (const std::string& text : chains) {
    const NestingPeaks p = peaks_of(text);
    EXPECT_FALSE(nesting_is_deep(p) || needs_parse_thread(p)) << text.substr(0, 40);
    auto parsed = parse_query("WITH 1 AS x " + text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed.value().deep) << text.substr(0, 40);
  }
  auto shallow = parse_query("WITH 1 AS x RETURN x.a.b.c");
  ASSERT_TRUE(shallow.ok());
  EXPECT_FALSE(shallow.value().deep);
}

// Trees the pre-scan does not see grow as tall as the grammar allows; they
// parse, validate and release without running any stack out.
TEST(Prescan, TallTreesTheScanCannotSeeAreSafe) {
  const std::string texts[] = {
      "WITH {} AS x RETURN size(x" + repeat(".a", 9000) + ")",
      "WITH 'a' AS x RETURN x" + repeat(" STARTS WITH x", 9000),
      "WITH true AS end RETURN " + repeat("CASE WHEN end THEN ", 3000) + "1" + repeat(" END", 3000),
  };
  for (const std::string& text : texts) {
    auto parsed = parse_query(text);
    ASSERT_TRUE(parsed.ok()) << text.substr(0, 40) << ": " << parsed.error().message;
    EXPECT_TRUE(parsed.value().deep);
  }
  // Past the grammar's own limit the text is refused with the nesting text.
  EXPECT_EQ(entry_outcome("WITH {} AS x RETURN x" + repeat(".a", 20000)), kNestingTooDeep);
}

TEST(Prescan, LexerFailuresComeBeforeThePrescan) {
  EXPECT_EQ(entry_outcome(""), "ok");
  // White space alone is no empty text.
  EXPECT_NE(entry_outcome("   "), "ok");
  const std::string failed = entry_outcome("RETURN 1 \x01");
  EXPECT_NE(failed.find("'\x01'"), std::string::npos) << failed;
}

}  // namespace
}  // namespace dadavid::cypher
