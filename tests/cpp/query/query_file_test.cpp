// The query-file reader and the result comparison the query suite relies on.
#include "query_file.h"

#include <gtest/gtest.h>

namespace dadavid::testing {
namespace {

// One text holds a setup, a query and an explain block, so the checks also cover the borders
// between them: a blank line ends a block, and the leading comment yields no block.
TEST(QueryFile, ReadsSetupQueriesParamsAndExplain) {
  auto file = parse_query_file(
      "# a comment\n"
      "setup\n"
      "CREATE (:A {v: 1})\n"
      "CREATE (:A {v: 2})\n"
      "\n"
      "query ordered\n"
      "MATCH (a:A)\n"
      "RETURN a.v ORDER BY a.v\n"
      "params {\"x\": 1}\n"
      "----\n"
      "{\"columns\": [\"a.v\"]}\n"
      "\n"
      "explain\n"
      "MATCH (a) RETURN a\n"
      "----\n"
      "Project\n"
      "  LabelScan\n");
  // The error and the block count are asserted, not just expected, because the indexing below
  // would read past the end of a shorter vector.
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.blocks.size(), 3u);
  EXPECT_EQ(file.blocks[0].kind, BlockKind::Setup);
  // In a setup block each line is a statement of its own, while the two lines of the query below
  // stay one statement joined by a line feed.
  EXPECT_EQ(file.blocks[0].statements.size(), 2u);
  EXPECT_TRUE(file.blocks[1].ordered);
  EXPECT_EQ(file.blocks[1].statements[0], "MATCH (a:A)\nRETURN a.v ORDER BY a.v");
  EXPECT_EQ(file.blocks[1].params, "{\"x\": 1}");
  EXPECT_EQ(file.blocks[1].line, 6);
  EXPECT_EQ(file.blocks[2].kind, BlockKind::Explain);
  // The indentation survives and the last line feed is dropped, which is the form explain_text
  // gives a plan before QueryCase compares the two.
  EXPECT_EQ(file.blocks[2].expected, "Project\n  LabelScan");
}

TEST(QueryFile, ReadsTheExecutorDirective) {
  auto file = parse_query_file(
      "query\nMATCH (a) RETURN a.v\nexecutor vectorized\nparams {}\n----\n{}\n\n"
      "query\nMATCH (a) RETURN a\nexecutor row\n----\n{}\n\n"
      "query\nRETURN 1\n----\n{}\n\n"
      "query\nMATCH (a) RETURN a.v, count(*)\nvectorized error: execution error: x\n----\n{}\n");
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.blocks.size(), 4u);
  EXPECT_EQ(file.blocks[3].statements[0], "MATCH (a) RETURN a.v, count(*)");
  // Everything after the directive's prefix is kept, including the further colon. QueryCase puts
  // "error: " in front of it to get the answer it expects.
  EXPECT_EQ(file.blocks[3].vectorized_error, "execution error: x");
  EXPECT_EQ(file.blocks[0].vectorized_error, std::nullopt);
  EXPECT_EQ(file.blocks[0].expects_vectorized, true);
  EXPECT_EQ(file.blocks[0].params, "{}");
  EXPECT_EQ(file.blocks[1].expects_vectorized, false);
  // Three states are needed: without an executor line, QueryCase skips the check, whereas false
  // demands that the row pipeline answered.
  EXPECT_EQ(file.blocks[2].expects_vectorized, std::nullopt);
  EXPECT_EQ(parse_query_file("query\nRETURN 1\nexecutor fast\n----\n{}\n").error,
            "line 3: executor must be vectorized or row, found 'fast'");
}

TEST(QueryFile, ReadsVariantsAndFixtures) {
  auto file = parse_query_file(
      "variants\nnone\nCREATE INDEX FOR (n:P) ON (n.k)\n\n"
      "fixture\nMATCH (n) DETACH DELETE n\nCREATE (:P {k: 1})\n\n"
      "query\nMATCH (n:P) RETURN count(n)\n----\n{}\n");
  ASSERT_EQ(file.error, "");
  // The word none becomes an empty entry, which run_file_here takes as no statement to run.
  // Variants are kept apart from the blocks, so the fixture is still block 0.
  EXPECT_EQ(file.variants, (std::vector<std::string>{"", "CREATE INDEX FOR (n:P) ON (n.k)"}));
  ASSERT_EQ(file.blocks.size(), 2u);
  EXPECT_EQ(file.blocks[0].kind, BlockKind::Fixture);
  EXPECT_EQ(file.blocks[0].statements.size(), 2u);
  EXPECT_EQ(file.blocks[1].kind, BlockKind::Query);
}

TEST(QueryFile, MalformedFilesSayWhere) {
  EXPECT_EQ(parse_query_file("query\nRETURN 1\n").error, "line 3: query without ----");
  EXPECT_EQ(parse_query_file("select 1\n").error,
            "line 1: expected setup, fixture, query, query ordered or explain, found "
            "'select 1'");
  EXPECT_EQ(parse_query_file("query\nRETURN 1\n----\n{}\n\nvariants\nnone\n").error,
            "line 6: variants must be the first block, and only one");
  EXPECT_EQ(parse_query_file("fixture\n\n").error, "line 2: fixture without statements");
  EXPECT_EQ(parse_query_file("query\nRETURN 1\n----\n").error,
            "line 4: no expected result after ----");
}

TEST(QueryFile, ComparesStrictlyAndRecordsAsAMultiset) {
  const char* two = R"({"columns":["x"],"records":[{"values":[1]},{"values":[2]}]})";
  const char* swapped = R"({"columns":["x"],"records":[{"values":[2]},{"values":[1]}]})";
  const char* floats = R"({"columns":["x"],"records":[{"values":[1.0]},{"values":[2]}]})";
  EXPECT_EQ(compare_results(two, swapped, false), std::nullopt);
  EXPECT_NE(compare_results(two, swapped, true), std::nullopt);
  EXPECT_NE(compare_results(two, floats, false), std::nullopt);
  EXPECT_EQ(compare_results("error: x", "error: x", false), std::nullopt);
  EXPECT_NE(compare_results("error: x", two, false), std::nullopt);
  const char* dup = R"({"columns":["x"],"records":[{"values":[1]},{"values":[1]}]})";
  // Both sides have two records and every record of dup also occurs in two, so only counting the
  // duplicates tells {1, 2} from {1, 1}.
  EXPECT_NE(compare_results(two, dup, false), std::nullopt);
}

}  // namespace
}  // namespace dadavid::testing
