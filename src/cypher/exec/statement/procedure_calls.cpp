// CALL resolution.
#include "cypher/exec/statement/procedure_calls.h"

#include <optional>
#include <set>

#include "cypher/eval/eval_expr.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using BoundNames = std::set<std::string, std::less<>>;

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

// Binds a registered procedure's table to the clause's YIELD: the output
// names (aliases where written) and the rows in that column order.
Result<ResolvedCall, std::string> bind_procedure_call(const ProcedureTable& table,
                                                      const Clause::Call& call, bool in_query,
                                                      const BoundNames& bound) {
  if (call.implicit_args && in_query)
    return err(std::string(
        "SyntaxError(InvalidArgumentPassingMode): procedure arguments must be passed explicitly "
        "in an in-query call"));
  ResolvedCall out;
  std::vector<size_t> picked;
  if (call.yields && !call.yield_star) {
    BoundNames seen;
    for (const YieldItem& y : *call.yields) {
      size_t column = table.columns.size();
      for (size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i] == y.name) column = i;
      if (column == table.columns.size())
        return err("SyntaxError(ProcedureOutputNotFound): procedure `" + call.name +
                   "` has no output `" + y.name + "`");
      const std::string& as = y.alias ? *y.alias : y.name;
      if (bound.contains(as) || !seen.insert(as).second)
        return err("SyntaxError(VariableAlreadyBound): variable `" + as + "` is already bound");
      out.output_vars.push_back(as);
      picked.push_back(column);
    }
  } else {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      out.output_vars.push_back(table.columns[i]);
      picked.push_back(i);
    }
  }
  for (const std::vector<Value>& row : table.rows) {
    std::vector<Value> values;
    values.reserve(picked.size());
    for (size_t column : picked) values.push_back(column < row.size() ? row[column] : Value());
    out.rows.push_back(std::move(values));
  }
  return out;
}

// The built-in procedures of the `dadavid.` namespace: none exist yet, so
// every name falls through to the registry.
const ProcedureTable* builtin_procedure(std::string_view) {
  return nullptr;
}

Result<ResolvedCall, std::string> run_call(const core::GraphHandle& graph, const Clause::Call& call,
                                           const ProcedureRegistry& registry, bool in_query,
                                           const BoundNames& bound, const Value& params) {
  std::vector<Value> args;
  for (const ExprPtr& a : call.args)
    args.push_back(DADAVID_TRY(eval_expr_bindings(graph, Bindings{}, *a, params)));
  const ProcedureTable* table = builtin_procedure(call.name);
  if (table == nullptr) {
    auto found = registry.find(call.name);
    if (found == registry.end())
      return err("SyntaxError(ProcedureNotFound): procedure `" + call.name + "` not found");
    table = &found->second;
  }
  return bind_procedure_call(*table, call, in_query, bound);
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
      call->resolved = DADAVID_TRY(run_call(graph, *call, registry, !standalone, bound, params));
      bound.insert(call->resolved->output_vars.begin(), call->resolved->output_vars.end());
      if (standalone) standalone_outputs = call->resolved->output_vars;
    }
  }
  if (standalone) {
    for (const std::string& name : standalone_outputs)
      query.return_items.push_back(ReturnItem{make_expr(Expr::Prop{name, ""}), name, std::nullopt});
  }
  return {};
}

}  // namespace dadavid::cypher
