// Splitting the schema scripts of an import into statements: at the ';'
// tokens only, never inside a quoted name, a string or a comment.
#include "cypher/exec/import/import_scripts.h"

#include <gtest/gtest.h>

namespace dadavid::cypher {
namespace {

using Pieces = std::vector<std::string>;

TEST(ImportScripts, SplitAtStatementEndsOnly) {
  struct Case {
    std::string_view script;
    Pieces pieces;
  } cases[] = {
      {"", {}},
      {" ;\n; ", {}},
      {"A;B", {"A", "B"}},
      {"CREATE INDEX FOR (n:`a;b`) ON (n.`c;`);\nX", {"CREATE INDEX FOR (n:`a;b`) ON (n.`c;`)", "X"}},
      {"RETURN 'x;y' ; RETURN \"p;\"", {"RETURN 'x;y'", "RETURN \"p;\""}},
      {"A // c;d\n;B", {"A // c;d", "B"}},
      {"A /* ; */ B;", {"A /* ; */ B"}},
      // Text the lexer cannot read stays one piece, whose parse then fails.
      {"A 'open; B", {"A 'open; B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_script_statements(c.script), c.pieces) << c.script;
}

TEST(ImportScripts, OnlyIndexAndConstraintStatementsPass) {
  auto ok = read_schema_statements(
      "CREATE INDEX FOR ()-[r:`T;`]-() ON (r.w);\n"
      "CREATE CONSTRAINT ON (n:`L x`) ASSERT n.`p` IS UNIQUE;\n",
      "schema.cypher", "schema");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->size(), 2u);
  for (std::string_view bad : {"MATCH (n) DELETE n", "CREATE (:A)", "RETURN 1",
                               "DROP INDEX FOR ()-[r:T]-() ON (r.w)",
                               "CREATE INDEX FOR ()-[r:T]-() ON (r.w); CREATE (:A)"}) {
    auto r = read_schema_statements(bad, "index.cypher", "index");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find("unexpected statement in index.cypher"), std::string::npos)
        << r.error();
  }
}

// A refused script may be any file: the message names the statement by its
// number and first keyword and quotes nothing else of it.
TEST(ImportScripts, RefusalsQuoteOnlyTheFirstKeyword) {
  struct Case {
    std::string_view script;
    std::string message;
  } cases[] = {
      {"CREATE INDEX FOR ()-[r:T]-() ON (r.w);\nmatch (n) SET n.secret = 1",
       "unexpected statement in schema.cypher (only CREATE INDEX and CREATE CONSTRAINT may run "
       "there): statement 2 of schema.cypher (MATCH)"},
      {"root:secret:19000:0", "schema error on statement 1 of schema.cypher (ROOT): parse error: "
                              "the statement does not parse"},
      {"$6$secret", "schema error on statement 1 of schema.cypher (no keyword): parse error: "
                    "the statement does not parse"},
  };
  for (const Case& c : cases) {
    auto r = read_schema_statements(c.script, "schema.cypher", "schema");
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
  }
  auto copies = read_copy_statements("COPY a FROM 'x.csv';\nmatch (n) DELETE n\n", "dir");
  ASSERT_FALSE(copies.ok());
  EXPECT_EQ(copies.error(),
            "unexpected statement in copy.cypher line 2 (MATCH): only COPY statements may run "
            "there");
  auto good = read_copy_statements("-- c\nCOPY a FROM './sub/x.csv';\n", "dir/");
  ASSERT_TRUE(good.ok()) << good.error();
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].relative, "./sub/x.csv");
  EXPECT_EQ((*good)[0].statement.path, "dir/./sub/x.csv");
}

}  // namespace
}  // namespace dadavid::cypher
