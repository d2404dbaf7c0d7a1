// The data-driven query files under tests/queries/: how a file reads, and
// how an expected result is compared with the one a query returned.
//
// A file is a list of blocks separated by blank lines; '#' lines outside a
// query text are comments:
//
//   setup                      one statement per line, run in order
//   CREATE (:A {v: 1})
//
//   query                      (or "query ordered": the records' order counts)
//   MATCH (a:A) RETURN a.v
//   params {"x": 1}            optional, a JSON object
//   executor vectorized        optional ("executor row"): which executor
//                              must answer with the row-only switch off
//   vectorized error: <text>   optional: with the switch off the vectorized
//                              executor answers and fails with this text,
//                              where the row pipeline gives the expected
//                              result below
//   ----
//   {"columns": ["a.v"], "records": [{"values": [1]}], "statement_count": 1}
//
//   explain                    the expected text is the plan, line by line
//   MATCH (a:A) RETURN a
//   ----
//   <plan lines>
//
//   variants                   optional, the file's first block: one line
//   none                       per variant, a statement run first on the
//   CREATE INDEX FOR (n:P) ON (n.k)   variant's own database ("none": no
//                              statement); the whole file runs once per
//                              variant, and every variant must give every
//                              expected result
//
//   fixture                    statements run again before every later
//   MATCH (n) DETACH DELETE n  query block (until the next fixture), so
//   CREATE (:P {k: 1})         that each case starts from the state they
//                              make, whatever the cases before it wrote
//
// An expected result is either JSON or "error: " followed by the error's
// full text. Not here: running the queries (query_files_test.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dadavid::testing {

enum class BlockKind { Setup, Fixture, Query, Explain };

struct QueryBlock {
  BlockKind kind = BlockKind::Query;
  bool ordered = false;
  // Setup and Fixture: the statements; Query/Explain: one element, the
  // query text.
  std::vector<std::string> statements;
  std::optional<std::string> params;            // JSON object text
  std::optional<bool> expects_vectorized;       // "executor vectorized" / "executor row"
  std::optional<std::string> vectorized_error;  // "vectorized error: <text>"
  std::string expected;                         // JSON, "error: ...", or plan text
  int line = 0;                                 // 1-based line of the block's keyword
};

struct QueryFile {
  // The statement each variant starts from; empty when the file has no
  // variants block ("none" is an empty text).
  std::vector<std::string> variants;
  std::vector<QueryBlock> blocks;
  std::string error;  // set when the file itself is malformed
};

QueryFile parse_query_file(const std::string& text);

// Compares an expected result with the actual one (both JSON texts, or
// "error: ..." texts). JSON is compared as parsed values under strict
// equality (1 and 1.0 differ); the "records" are compared as a multiset
// unless `ordered`. Returns none when they match, else a short description.
std::optional<std::string> compare_results(const std::string& expected, const std::string& actual,
                                           bool ordered);

}  // namespace dadavid::testing
