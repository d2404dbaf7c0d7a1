// The FOREACH runner.
#include "cypher/exec/statement/foreach.h"

#include <vector>

#include "base/cancel.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/statement/loop_variable_rewrite.h"
#include "cypher/exec/statement/match_writes.h"
#include "cypher/exec/statement/merge_statement.h"
#include "cypher/exec/statement/query_errors.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/create.h"

namespace dadavid::cypher {
namespace {

// Runs the FOREACH body once per list element, all within one write scope. The list is evaluated
// first, and the body is rewritten once so that the loop variable reads as a parameter. Each
// element then gets its own parameter object, and the body statements run against it in order, so
// later ones see earlier writes. The first error ends the loop and fails the whole scope.
constexpr const char* kUnsupported = "unsupported statement in FOREACH body";

// Null gives no pass, [1, 2] gives two, and a single value such as 5 is treated as [5]. Only the
// outer list is opened: [[1, 2], 3] gives two elements, the first itself a list.
std::vector<Value> elements_of(Value list) {
  if (list.is_null()) return {};
  if (list.is_array()) return std::vector<Value>(list.as_array().begin(), list.as_array().end());
  return {std::move(list)};
}

// Works on a copy, so one element's value does not leak into the next. The loop variable replaces
// a statement parameter of the same name, and parameters that are not an object count as empty.
Value element_params(const Value& params, const std::string& name, const Value& element) {
  Value out = params.is_object() ? params : Value::empty_object();
  out.set(name, element);
  return out;
}

// A body query runs inside the FOREACH's transaction and keeps its overlay,
// so what earlier elements wrote stays visible. Its calls are resolved for
// this element, whose parameters their arguments may read.
Result<void, std::string> run_body_query(core::GraphWriteTxn& w, const Statement::Query& q,
                                         const Value& params, const ProcedureRegistry& registry) {
  // Tested as the query is about to run, so an empty list never gets here.
  if (!q.return_items.empty()) return err(std::string(kUnsupported));
  if (has_call_clause(q.clauses)) {
    // Cloned for each element, because resolving changes the query and the next element must start
    // from the unresolved calls.
    Statement::Query resolved = clone(q);
    DADAVID_TRY(resolve_procedure_calls(*w.handle, resolved, registry, params));
    DADAVID_TRY(run_read_query(*w.handle, resolved, params, &w, OverlayMode::Keep));
    return {};
  }
  DADAVID_TRY(run_read_query(*w.handle, q, params, &w, OverlayMode::Keep));
  return {};
}

Result<void, std::string> run_body_statement(core::GraphWriteTxn& w, const Statement& s,
                                             const Value& params,
                                             const ProcedureRegistry& registry) {
  using S = Statement;
  if (const auto* q = s.get_if<S::Query>()) return run_body_query(w, *q, params, registry);
  if (const auto* c = s.get_if<S::CreatePattern>()) {
    // Fresh for each CREATE, so variables bound by one body statement are not passed to the next.
    Bindings bindings;
    DADAVID_TRY(create_patterns(w, c->patterns, bindings, params));
    return {};
  }
  if (const auto* m = s.get_if<S::MatchThenSet>()) {
    DADAVID_TRY(run_match_then_set(w, *m, params));
    return {};
  }
  if (const auto* m = s.get_if<S::MatchThenDelete>()) {
    DADAVID_TRY(run_match_then_delete(w, *m, params));
    return {};
  }
  if (const auto* m = s.get_if<S::Remove>()) {
    DADAVID_TRY(run_remove(w, *m, params));
    return {};
  }
  if (const auto* m = s.get_if<S::Merge>()) {
    DADAVID_TRY(run_merge_statement(w, m->merge, params));
    return {};
  }
  return err(std::string(kUnsupported));
}

Result<QueryResult, std::string> foreach_body(core::GraphWriteTxn& w, const Statement::Foreach& s,
                                              const Value& params,
                                              const ProcedureRegistry& registry) {
  Value list = DADAVID_TRY(eval_expr_bindings(*w.handle, Bindings{}, *s.list, params));
  // Fixed before the first pass, so writes made by the body do not change which elements are
  // visited.
  const std::vector<Value> elements = elements_of(std::move(list));
  std::vector<Statement> body;
  body.reserve(s.body.size());
  for (const Statement& statement : s.body)
    body.push_back(variable_to_param_statement(statement, s.variable));
  for (const Value& element : elements) {
    // Checked once per element, so a cancelled statement stops between passes, and the error fails
    // the scope.
    DADAVID_TRY(check_cancelled());
    const Value p = element_params(params, s.variable, element);
    for (const Statement& statement : body)
      DADAVID_TRY(run_body_statement(w, statement, p, registry));
  }
  return QueryResult{};
}

}  // namespace

Result<QueryResult, std::string> run_foreach(const core::GraphHandle& graph,
                                             const Statement::Foreach& s, const Value& params,
                                             const ProcedureRegistry& registry) {
  // The scope surrounds the whole loop, not each element, so an error at the third element also
  // discards the writes of the first two.
  auto r = run_write_scope(graph, ContextReset::Reset, [&](core::GraphWriteTxn& w) {
    return foreach_body(w, s, params, registry);
  });
  if (!r.ok()) return err(core_error_to_message(r.error()));
  return std::move(r).value();
}

}  // namespace dadavid::cypher
