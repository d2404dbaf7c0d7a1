// Index and constraint statements, and the COPY, EXPORT DATABASE and
// IMPORT DATABASE commands with their option maps.
#include <gtest/gtest.h>

#include "statement_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::kind_of;
using testing::statement;

// Keywords match in any case, but names keep theirs, so "person" stays lower case. The variable is
// not part of the result and need not agree between the two halves: (n:Person) ON (m.name) gives
// the same index as ON (n.name). Keywords such as INDEX and ON are accepted as a label and a
// property. The last row shows that CREATE without INDEX or CONSTRAINT is still read as a pattern.
TEST(SchemaStatement, IndexAndConstraintForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"CREATE INDEX FOR (n:Person) ON (n.name)", "CreateIndex: INDEX (:Person).name"},
      {"create index for (n:person) on (n.name)", "CreateIndex: INDEX (:person).name"},
      {"CREATE INDEX FOR ()-[r:KNOWS]-() ON (r.since)", "CreateIndex: INDEX ()-[:KNOWS]-().since"},
      {"CREATE INDEX FOR (n:Person) ON (m.name)", "CreateIndex: INDEX (:Person).name"},
      {"CREATE INDEX FOR (n:INDEX) ON (n.ON)", "CreateIndex: INDEX (:INDEX).ON"},
      {"CREATE CONSTRAINT ON (n:Person) ASSERT n.email IS UNIQUE",
       "CreateConstraint: CONSTRAINT (:Person).email UNIQUE"},
      {"CREATE CONSTRAINT ON (n:Person) ASSERT EXISTS(n.email)",
       "CreateConstraint: CONSTRAINT (:Person).email EXISTS"},
      {"CREATE CONSTRAINT ON ()-[r:KNOWS]-() ASSERT EXISTS(r.since)",
       "CreateConstraint: CONSTRAINT ()-[:KNOWS]-().since EXISTS"},
      {"DROP INDEX FOR (n:Person) ON (n.name)", "DropIndex: INDEX (:Person).name"},
      {"DROP CONSTRAINT ON (n:Person) ASSERT n.email IS UNIQUE",
       "DropConstraint: CONSTRAINT (:Person).email UNIQUE"},
      {"CREATE (a:Person), (b:Person)", "CreatePattern: CREATE (a:Person), (b:Person)"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
  // The same constraint as in the table is parsed again to check the stored fields, which the
  // rendered text shows only indirectly.
  auto s = testing::parse_ok("CREATE CONSTRAINT ON ()-[r:KNOWS]-() ASSERT EXISTS(r.since)");
  ASSERT_TRUE(s);
  // get_if gives null when the statement is of another kind, hence the ASSERT before the fields
  // are read.
  const auto* c = s->get_if<Statement::CreateConstraint>();
  ASSERT_TRUE(c);
  // The EXISTS form sets is_required, and the ()-[...]-() form sets is_relationship; label then
  // holds the relationship type.
  EXPECT_TRUE(c->is_required);
  EXPECT_TRUE(c->is_relationship);
  EXPECT_EQ(c->label, "KNOWS");
  EXPECT_EQ(c->property, "since");
}

// The index rows each break one rule: the node needs a variable, exactly one unquoted label is
// allowed, the relationship must have no arrowhead, only one property can be indexed, and the
// index takes no name. The last row shows that a pattern list, unlike an option map, may not end
// in a comma.
TEST(SchemaStatement, RejectedForms) {
  for (const char* text : {
           "CREATE INDEX FOR (:Person) ON (n.name)",
           "CREATE INDEX FOR (n:Person:Employee) ON (n.name)",
           "CREATE INDEX FOR ()-[r:KNOWS]->() ON (r.since)",
           "CREATE INDEX FOR (n:Person) ON (n.a, n.b)",
           "CREATE INDEX FOR (n:'Person') ON (n.name)",
           "CREATE INDEX idx FOR (n:Person) ON (n.name)",
           "CREATE INDEX ON :Person(name)",
           "CREATE CONSTRAINT ON (n:P) ASSERT n.e IS NOT NULL",
           "CREATE CONSTRAINT FOR (n:P) REQUIRE n.e IS UNIQUE",
           "DROP INDEX idx",
           "CREATE",
           "CREATE (a),",
       })
    EXPECT_EQ(kind_of(text), "error") << text;
}

// A missing WITH and an empty WITH {} are kept apart in the result. Option maps follow the
// property map rules: a trailing comma is dropped and the last of two equal keys wins, so {header:
// true, header: false} becomes {header: false}. An option value may be a parameter.
TEST(SchemaStatement, CopyExportImport) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"COPY nodes FROM 'nodes.jsonl' WITH {format: 'jsonl'}",
       "Copy: nodes FROM 'nodes.jsonl' WITH {format: \"jsonl\"}"},
      {"copy edges from 'edges.parquet'", "Copy: edges FROM 'edges.parquet'"},
      {"COPY nodes FROM 'n.csv' WITH {}", "Copy: nodes FROM 'n.csv' WITH {}"},
      {"COPY nodes FROM 'n.csv' WITH {header: false,}",
       "Copy: nodes FROM 'n.csv' WITH {header: false}"},
      {"COPY nodes FROM 'n.csv' WITH {header: true, header: false}",
       "Copy: nodes FROM 'n.csv' WITH {header: false}"},
      {"COPY nodes FROM 'n.csv' WITH {delimiter: $d}",
       "Copy: nodes FROM 'n.csv' WITH {delimiter: $d}"},
      {"EXPORT DATABASE '/tmp/out'", "ExportDatabase: '/tmp/out'"},
      {"EXPORT DATABASE '/tmp/out' WITH {format: 'parquet'}",
       "ExportDatabase: '/tmp/out' WITH {format: \"parquet\"}"},
      {"IMPORT DATABASE '/tmp/out'", "ImportDatabase: '/tmp/out'"},
  };
  for (const auto& c : cases) EXPECT_EQ(statement(c.in), c.out) << c.in;
  // The path must be a string literal, so $file is refused even though a parameter is fine as an
  // option value. The table name must not be quoted, EXPORT needs DATABASE after it, and IMPORT
  // takes no options although EXPORT does.
  for (const char* text : {"COPY nodes FROM 'n.csv' WITH {, header: false}",
                           "COPY nodes FROM $file", "COPY 'nodes' FROM 'n.csv'",
                           "EXPORT '/tmp/out'", "IMPORT DATABASE '/tmp/out' WITH {format: 'csv'}"})
    EXPECT_EQ(kind_of(text), "error") << text;
  // A line of an exported copy script: the ";" ends the statement.
  auto tokens = lex_tokens("COPY nodes FROM 'n.csv' WITH {format: 'csv', header: true}; ");
  ASSERT_TRUE(tokens.ok());
  // Parsing from a TokenInput held by the test leaves its position readable afterwards, which the
  // check on the next token depends on.
  TokenInput in("COPY nodes FROM 'n.csv' WITH {format: 'csv', header: true}; ", tokens.value());
  auto s = parse_statement(in);
  ASSERT_TRUE(s);
  // The two options are format and header; both must survive with the ";" directly behind the
  // closing brace.
  EXPECT_EQ(s->get_if<Statement::Copy>()->options->size(), 2u);
  // The ";" is recognised as an end but not consumed, so whoever reads several statements from one
  // input has to step over it before the next parse.
  EXPECT_EQ(in.peek()->token.kind, TokenKind::Semi);
}

}  // namespace
}  // namespace dadavid::cypher
