// The execution entry of a query text and the result every statement
// answers with.
//
// `run_query_with_params` is what the host's query call runs: the text goes
// through the calling thread's parse cache, then to the statement
// dispatcher, on the calling thread or, for a statement the parse marked
// deep, on a large-stack execution thread. Every clock reading inside one
// statement sees the same instant.
//
// A `QueryResult` holds the column names, the rows (one value per column, in
// column order) and the number of statements run: 1 for every statement but
// a pipeline, which counts its statements. A statement with nothing to
// return answers with no columns, no rows and a count of 1.
//
// Not here: the dispatch itself (execute_statement.h) and the parse
// (cypher/entry/query_entry.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/parser/cypher_error.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  // Empty, or one identity key per row when the rows show nodes or
  // relationships: two elements that show alike are still two rows to
  // UNION (`dedup_result_rows`). Without them a row's key is
  // `values_row_key` of its values.
  std::vector<std::string> row_keys;
  uint64_t statement_count = 1;

  // The result as compact JSON text:
  // {"columns":[...],"records":[{"values":[...]},...],"statement_count":n}
  std::string to_json() const;
};

// Writes `r` as above into `out`.
void write_query_result_json(std::string& out, const QueryResult& r);

// Runs one query text. `params` is a JSON object (parameter name to value,
// without the `$`) or null for none; it is only read. A parameter holding a
// map with the key "__type__" (at any depth), or a value past the limits of
// one value, fails the call before the text is parsed: "parameter 'p' may
// not hold a map with the key ...", "parameter 'p': value too large: ...".
Result<QueryResult, CypherError> run_query_with_params(const core::GraphHandle& handle,
                                                       std::string_view text, const Value& params);

}  // namespace dadavid::cypher
