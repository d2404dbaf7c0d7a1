// CALL resolution.
#include "cypher/exec/statement/procedure_calls.h"

#include <optional>

#include "cypher/eval/eval_expr.h"
#include "cypher/procedures/bind_procedure_call.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

// Runs the CALL clauses of a query ahead of planning and stores each result in its clause.
// resolve_procedure_calls walks the clauses in order, collecting the names bound so far, because
// the YIELD binder needs those that precede a CALL. For each CALL, run_call evaluates the
// arguments, run_procedure finds the rows, and the binder shapes them; the resulting output names
// then count as bound for later clauses.
void add(BoundNames& names, const std::optional<std::string>& name) {
  if (name) names.insert(*name);
}

void add_pattern_names(BoundNames& names, const Pattern& p) {
  add(names, p.node.variable);
  add(names, p.path_variable);
  for (const RelationshipStep& step : p.rels) {
    add(names, step.relationship.variable);
    add(names, step.node.variable);
  }
}

// WITH starts a new scope, so the result replaces the current names. From {a, b}, WITH a, b.n AS c
// gives {a, c}; a star carries over all current names, and an unaliased expression that is not a
// bare variable adds none.
BoundNames names_after_with(const Clause::With& with, const BoundNames& current) {
  BoundNames next;
  for (const ReturnItem& item : with.items) {
    if (item.alias) {
      next.insert(*item.alias);
    } else if (is_star_expr(*item.expr)) {
      next.insert(current.begin(), current.end());
    } else if (const std::string* name = bare_variable_name(*item.expr)) {
      next.insert(*name);
    }
  }
  return next;
}

// A registered table as a procedure result, so that one binder serves both.
ProcedureResult registered_result(std::string_view name, const ProcedureTable& table) {
  ProcedureResult r;
  r.name = std::string(name);
  // Binding reads only the column names, not their type codes.
  for (const std::string& c : table.columns) r.columns.push_back({c, ProcColumnType::Integer});
  r.rows = table.rows;
  return r;
}

Result<ProcedureResult, std::string> run_procedure(const core::GraphHandle& graph,
                                                   const std::string& name, ProcArgs args,
                                                   const ProcedureRegistry& registry) {
  // Three outcomes: a failure returns at once, a result is final, and an empty value means the
  // name is not built in. Only the last reaches the registry, so a registered table cannot replace
  // a built-in of the same name.
  auto builtin = DADAVID_TRY(registry.builtins(graph, name, args));
  if (builtin) return std::move(*builtin);
  auto found = registry.tables.find(name);
  if (found == registry.tables.end())
    return err("SyntaxError(ProcedureNotFound): procedure `" + name + "` not found");
  return registered_result(name, found->second);
}

Result<ResolvedCall, std::string> run_call(const core::GraphHandle& graph, const Clause::Call& call,
                                           const ProcedureRegistry& registry, bool in_query,
                                           const BoundNames& bound, const Value& params) {
  std::vector<Value> args;
  for (const ExprPtr& a : call.args)
    args.push_back(DADAVID_TRY(eval_expr_bindings(graph, Bindings{}, *a, params)));
  ProcedureResult result = DADAVID_TRY(run_procedure(graph, call.name, args, registry));
  return bind_procedure_call(std::move(result), call.yields, call.yield_star, in_query, bound);
}

}  // namespace

bool has_call_clause(const std::vector<Clause>& clauses) {
  for (const Clause& c : clauses)
    if (c.kind() == ClauseKind::Call) return true;
  return false;
}

Result<void, std::string> resolve_procedure_calls(const core::GraphHandle& graph,
                                                  Statement::Query& query,
                                                  const ProcedureRegistry& registry,
                                                  const Value& params) {
  if (!has_call_clause(query.clauses)) return {};
  // Decided before the loop, since RETURN items are added at the end. CALL p() alone is
  // standalone; CALL p() YIELD a RETURN a also has one clause, but its RETURN item makes it an
  // in-query call.
  const bool standalone = query.clauses.size() == 1 && query.return_items.empty();
  BoundNames bound;
  std::vector<std::string> standalone_outputs;
  for (Clause& clause : query.clauses) {
    if (auto* m = std::get_if<Clause::Match>(&clause.node)) {
      for (const MatchClause& mc : m->match_clauses) add_pattern_names(bound, mc.pattern);
    } else if (auto* o = std::get_if<Clause::OptionalMatch>(&clause.node)) {
      for (const MatchClause& mc : o->match_clauses) add_pattern_names(bound, mc.pattern);
    } else if (auto* w = std::get_if<Clause::With>(&clause.node)) {
      bound = names_after_with(*w, bound);
    } else if (auto* u = std::get_if<Clause::Unwind>(&clause.node)) {
      bound.insert(u->variable);
    } else if (auto* call = std::get_if<Clause::Call>(&clause.node)) {
      // Here bound holds names from earlier clauses only; this call's own outputs are added after
      // binding, so they cannot clash with themselves.
      call->resolved = DADAVID_TRY(run_call(graph, *call, registry, !standalone, bound, params));
      bound.insert(call->resolved->output_vars.begin(), call->resolved->output_vars.end());
      if (standalone) standalone_outputs = call->resolved->output_vars;
    }
  }
  if (standalone) {
    // Each output is returned under its own name, in the order the binder gave.
    for (const std::string& name : standalone_outputs)
      query.return_items.push_back(ReturnItem{make_expr(Expr::Prop{name, ""}), name, std::nullopt});
  }
  return {};
}

}  // namespace dadavid::cypher
