// The relationship pairs a statement's MATCH patterns make the planner keep
// apart: their count, and the deep flag and refusal parse_query takes from
// it.
#include <gtest/gtest.h>

#include "cypher/entry/pattern_pairs.h"
#include "cypher/entry/query_entry.h"

namespace dadavid::cypher {
namespace {

// `n` one-hop patterns separated by commas in one MATCH.
std::string comma_patterns(int n) {
  std::string text = "MATCH ";
  for (int i = 0; i < n; ++i) {
    if (i) text += ", ";
    text += "(a" + std::to_string(i) + ")-[:R]->(b" + std::to_string(i) + ")";
  }
  return text + " RETURN count(*)";
}

TEST(PatternPairs, CountsPairsAcrossThePatternsOfEachMatch) {
  struct Case {
    const char* text;
    uint64_t pairs;
  };
  const Case cases[] = {
      {"MATCH (a)-[r]->(b) RETURN a", 0},
      {"MATCH (a)-[]->(b), (c)-[]->(d) RETURN a", 1},
      {"MATCH (a)-[]->(b)-[]->(c), (d)-[]->(e), (f) RETURN a", 2},
      {"MATCH (a)-[]->(b), (c)-[]->(d), (e)-[]->(f) RETURN a", 3},
      // Separate MATCH clauses keep nothing apart; the largest one counts.
      {"MATCH (a)-[]->(b) MATCH (c)-[]->(d) RETURN a", 0},
      {"MATCH (a)-[]->(b) OPTIONAL MATCH (c)-[]->(d), (e)-[]->(f), (g)-[]->(h) RETURN a", 3},
      {"MATCH (a)-[]->(b), (c)-[]->(d) SET a.x = 1", 1},
      {"MATCH (a) RETURN a UNION MATCH (a)-[]->(b), (c)-[]->(d), (e)-[]->(f) RETURN a", 3},
  };
  for (const Case& c : cases) {
    auto parsed = parse_query(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(peak_pattern_pairs(*parsed.value().statement), c.pairs) << c.text;
  }
}

TEST(PatternPairs, ManyPatternsRunOnALargeStackAndTooManyAreRefused) {
  // 22 patterns: 231 pairs; 23: 253; 24: 276.
  auto few = parse_query(comma_patterns(22));
  ASSERT_TRUE(few.ok());
  EXPECT_FALSE(few.value().deep);
  auto many = parse_query(comma_patterns(24));
  ASSERT_TRUE(many.ok());
  EXPECT_TRUE(many.value().deep);
  // Planning holds pairs times variables: 177 one-hop patterns have 15,576
  // pairs among 531 nodes and relationships (8,270,856); 178 have 15,753
  // among 534 (8,412,102), past the bound.
  EXPECT_TRUE(parse_query(comma_patterns(177)).ok());
  auto refused = parse_query(comma_patterns(178));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "SyntaxError: the patterns of one MATCH have 15753 pairs of relationships to keep "
            "apart among 534 nodes and relationships, more than are planned (at most 8388608 "
            "pairs times nodes and relationships); use fewer comma-separated patterns in one "
            "MATCH");
  // Two relationships a pattern: 94 patterns have 17,484 pairs among 470
  // (8,217,480); 95 have 17,860 among 475 (8,483,500).
  auto two_hops = [](int n) {
    std::string text = "MATCH ";
    for (int i = 0; i < n; ++i) text += std::string(i ? ", " : "") + "(a)-[:R]->(b)-[:R]->(c)";
    return text + " RETURN 1";
  };
  EXPECT_TRUE(parse_query(two_hops(94)).ok());
  auto longer = parse_query(two_hops(95));
  ASSERT_FALSE(longer.ok());
  EXPECT_NE(longer.error().message.find(" 17860 pairs of relationships to keep apart among 475 "),
            std::string::npos)
      << longer.error().message;
  // The MATCH named is the one refused, whatever others the statement has.
  auto second = parse_query("MATCH (x)-->(y) WITH x " + comma_patterns(178));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, refused.error().message);
}

}  // namespace
}  // namespace dadavid::cypher
