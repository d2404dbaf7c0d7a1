// The execution half of the query entry, and the result's JSON text.
#include "cypher/exec/statement/run_query.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "cypher/entry/parse_thread.h"
#include "cypher/entry/query_entry.h"
#include "cypher/exec/statement/execute_statement.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/value/property_values.h"
#include "cypher/value/query_instant.h"
#include "cypher/value/value_limits.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// An allocation that fails inside a statement fails the statement: the
// write scope and every transaction it opened unwind and roll back, and
// the caller gets an error instead of the process ending.
CypherError out_of_memory(std::string_view doing) {
  return CypherError{CypherErrorKind::Execution, "out of memory while " + std::string(doing)};
}

// The caller's parameters, looked at once per call before anything runs:
// held to what the host's property maps are held to (property_values.h), so
// no parameter passes for the engine's own values or grows past the limits
// of one value, whichever row or clause would use it.
std::optional<CypherError> parameters_fault(const Value& params) {
  auto refused = [](std::string text) { return CypherError{CypherErrorKind::Execution, text}; };
  if (auto over = value_over_limit(params)) return refused("parameters: " + *over);
  if (!params.is_object()) return std::nullopt;
  for (const auto& m : params.as_object()) {
    auto fault = outside_value_fault(m.value);
    if (!fault) continue;
    const std::string what = "parameter '" + m.key + "'";
    if (fault->kind == OutsideValueFault::Kind::MarkerKey) return refused(marker_key_text(what));
    return refused(what + ": " + fault->text);
  }
  return std::nullopt;
}

bool is_out_of_memory(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

Result<QueryResult, CypherError> execute_parsed(const core::GraphHandle& handle,
                                                const SharedParse& parsed, const Value& params,
                                                const ProcedureRegistry& registry) {
  if (runs_on_calling_thread(parsed.deep)) {
    QueryInstantScope instant;
    return execute_statement(handle, *parsed.statement, params, registry);
  }
  // A deep statement recurses as deeply when it is planned and run as when
  // it was parsed: it runs on a large stack, with the caller's switch. So
  // does any statement called from a thread with little stack.
  const bool switch_on = row_pipeline_only();
  auto ran = call_with_large_stack([&] {
    return execution_thread_body(switch_on, handle, *parsed.statement, params, registry);
  });
  if (!ran.ok()) {
    const ThreadRunError& e = ran.error();
    if (e.panic && is_out_of_memory(e.panic)) return err(out_of_memory("running the statement"));
    return err(CypherError{CypherErrorKind::Execution, execution_thread_failure_text(e)});
  }
  return std::move(ran).value();
}

}  // namespace

void write_query_result_json(std::string& out, const QueryResult& r) {
  out += "{\"columns\":[";
  for (size_t i = 0; i < r.columns.size(); ++i) {
    if (i) out.push_back(',');
    json::write_json_string(out, r.columns[i]);
  }
  out += "],\"records\":[";
  for (size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out.push_back(',');
    out += "{\"values\":[";
    const std::vector<Value>& row = r.rows[i];
    for (size_t j = 0; j < row.size(); ++j) {
      if (j) out.push_back(',');
      json::write_json(out, row[j]);
    }
    out += "]}";
  }
  out += "],\"statement_count\":";
  out += std::to_string(r.statement_count);
  out.push_back('}');
}

std::string QueryResult::to_json() const {
  std::string out;
  out.reserve(128);
  write_query_result_json(out, *this);
  return out;
}

Result<QueryResult, CypherError> execute_query(const core::GraphHandle& handle,
                                               std::string_view text, const Value& params,
                                               const ProcedureRegistry& registry) {
  std::optional<CachedParse> parsed;
  try {
    parsed.emplace(parse_query_cached(text));
  } catch (const std::bad_alloc&) {
    return err(out_of_memory("parsing the statement"));
  }
  if (!parsed->ok()) return err(std::move(*parsed).error());
  try {
    return execute_parsed(handle, parsed->value(), params, registry);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory("running the statement"));
  }
}

Result<QueryResult, CypherError> run_query_with_params(const core::GraphHandle& handle,
                                                       std::string_view text, const Value& params) {
  if (auto fault = parameters_fault(params)) return err(std::move(*fault));
  const ProcedureRegistry none;
  return execute_query(handle, text, params, none);
}

}  // namespace dadavid::cypher
