// A query's result rows through the query entry, as one JSON text, for
// tests that compare what a statement answers.
#pragma once

#include <string>
#include <string_view>

#include "core/graph_handle.h"
#include "cypher/exec/statement/execute_statement.h"
#include "json/writer.h"

namespace dadavid::cypher::testing {

// "[[v, ...], ...]", or "error: " and the error's display text.
inline std::string statement_rows(const core::GraphHandle& graph, std::string_view text,
                                  const Value& params = Value()) {
  auto r = execute_query(graph, text, params, {});
  if (!r.ok()) return "error: " + to_string(r.error());
  std::string out = "[";
  for (size_t i = 0; i < r->rows.size(); ++i) {
    if (i) out += ",";
    out += json::to_json(Value::array(r->rows[i]));
  }
  return out + "]";
}

}  // namespace dadavid::cypher::testing
