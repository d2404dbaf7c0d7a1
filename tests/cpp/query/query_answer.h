// A query's answer as the query files write it: the result's JSON text, or
// "error: " and the error's full text.
#pragma once

#include <string>

#include "cypher/exec/statement/run_query.h"

namespace dadavid::testing {

inline std::string answer_text(const Result<cypher::QueryResult, cypher::CypherError>& r) {
  if (!r.ok()) return "error: " + cypher::to_string(r.error());
  return r.value().to_json();
}

}  // namespace dadavid::testing
