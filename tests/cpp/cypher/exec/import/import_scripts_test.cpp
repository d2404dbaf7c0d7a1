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

}  // namespace
}  // namespace dadavid::cypher
