// The returning write runners.
#include "cypher/exec/statement/returning_writes.h"

#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/statement/match_writes.h"
#include "cypher/exec/statement/query_errors.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/create.h"
#include "cypher/exec/write/delete.h"
#include "cypher/plan/text/expr_text.h"
#include "cypher/validate/aggregates.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

// The scope's outcome as the runners report it: a body's text unchanged,
// a storage failure as its display text.
template <class F>
Result<QueryResult, std::string> in_write_scope(const core::GraphHandle& graph, ContextReset reset,
                                                F&& body) {
  auto r = run_write_scope(graph, reset, std::forward<F>(body));
  if (!r.ok()) return err(core_error_to_message(r.error()));
  return std::move(r).value();
}

// Each pattern becomes a `MatchClause` of its own inside a single Match clause, which carries the
// WHERE for all of them. Everything is cloned, as the statement is only borrowed.
Clause match_clause(const MatchPart& m) {
  std::vector<MatchClause> matches;
  matches.reserve(m.patterns.size());
  for (const Pattern& p : m.patterns) matches.push_back(MatchClause{clone(p)});
  return Clause{Clause::Match{
      std::move(matches), m.where_clause ? std::optional(clone(*m.where_clause)) : std::nullopt}};
}

// Assigns just the `ReturnPart` base of the new query. Its clauses and patterns start empty, and
// the caller adds the ones its form needs.
Statement::Query returning_query(const ReturnPart& r) {
  Statement::Query q;
  static_cast<ReturnPart&>(q) = clone(r);
  return q;
}

// A SKIP or LIMIT operand of CREATE ... RETURN: evaluated with parameters
// but no variables; a positive integer counts, anything else gives none.
Result<std::optional<int64_t>, std::string> row_count_operand(const core::GraphHandle& graph,
                                                              const ExprPtr& e,
                                                              const Value& params) {
  // Absent is kept apart from 0, because `create_and_return` treats them differently for LIMIT: no
  // LIMIT keeps the row, a LIMIT of 0 drops it.
  if (!e) return std::optional<int64_t>();
  Value v = DADAVID_TRY(eval_expr_bindings(graph, Bindings{}, *e, params));
  auto n = read_i64(v);
  // Unlike `eval_skip_limit`, a negative or non-integer value is no error here. SKIP -2 gives 0
  // and skips nothing; LIMIT -2 gives 0 as well and keeps nothing.
  if (n && *n >= 1) return n;
  return std::optional<int64_t>(0);
}

// One RETURN item's value on the created bindings, shown as a result
// column shows it: a bound variable as its slot's value (a node as its
// properties, as a MATCH would return it), anything else as evaluated.
Result<Value, std::string> item_value(const EvalEnv& env, const Bindings& bindings,
                                      const ReturnItem& item) {
  // A name that is not bound falls through to the evaluation below.
  if (const std::string* name = bare_variable_name(*item.expr)) {
    auto it = bindings.find(*name);
    if (it != bindings.end()) return slot_to_value(env, &it->second);
  }
  Value v = DADAVID_TRY(eval_expr_bindings(env, bindings, *item.expr));
  // When the item evaluates to null, a binding with the column's name is shown if there is one:
  // the alias, else the item's text. A real null with no such binding stays null.
  if (v.is_null() && !bindings.empty()) {
    auto it = bindings.find(item.alias ? *item.alias : expr_to_text(*item.expr));
    if (it != bindings.end()) {
      auto shown = slot_to_value(env, &it->second);
      // A failed conversion gives null on this path, while the other two conversions in this
      // method pass their error on.
      return shown.ok() ? std::move(shown).value() : Value();
    }
  }
  // Wrapped in a slot so that a computed value goes through the same conversion as a bound
  // variable.
  Slot computed(std::move(v));
  return slot_to_value(env, &computed);
}

Result<QueryResult, std::string> create_and_return(core::GraphWriteTxn& w,
                                                   const Statement::CreatePatternReturn& s,
                                                   const Value& params) {
  const core::GraphHandle& graph = *w.handle;
  Bindings bindings;
  // Has to come first: it fills `bindings`, from which the RETURN items are evaluated.
  DADAVID_TRY(create_patterns(w, s.patterns, bindings, params));
  QueryResult out;
  out.columns = return_column_names(s.return_items);
  // Without RETURN items the result has no row at all, rather than one row with no values.
  if (!s.return_items.empty()) {
    EvalEnv env{&graph, params};
    std::vector<Value> row;
    for (const ReturnItem& item : s.return_items)
      row.push_back(DADAVID_TRY(item_value(env, bindings, item)));
    out.rows.push_back(std::move(row));
  }
  // Both operands are evaluated before either is applied, and after the patterns are created, so
  // an operand that fails to evaluate fails the statement even if the other would already have
  // removed the row.
  auto skip = DADAVID_TRY(row_count_operand(graph, s.skip, params));
  auto limit = DADAVID_TRY(row_count_operand(graph, s.limit, params));
  // There is at most one row, so any SKIP of 1 or more removes it and any LIMIT of 1 or more
  // leaves it. SKIP 0 LIMIT 5 keeps the row; SKIP 1 LIMIT 5 returns only the column names.
  if (skip && *skip >= 1) out.rows.clear();
  if (limit && *limit < 1) out.rows.clear();
  return out;
}

}  // namespace

Result<QueryResult, std::string> run_create_pattern_return(const core::GraphHandle& graph,
                                                           const Statement::CreatePatternReturn& s,
                                                           const Value& params) {
  // The one created row is projected item by item, which cannot aggregate:
  // a RETURN that aggregates runs as the query it is, over that row.
  bool aggregates = false;
  for (const ReturnItem& item : s.return_items) aggregates |= contains_aggregate(*item.expr);
  if (aggregates) {
    // The CREATE becomes the query's single clause, with all patterns in it, and the aggregating
    // RETURN is evaluated by the read driver.
    Statement::Query q = returning_query(s);
    std::vector<Pattern> patterns;
    patterns.reserve(s.patterns.size());
    for (const Pattern& p : s.patterns) patterns.push_back(clone(p));
    q.clauses.push_back(Clause{Clause::Create{std::move(patterns)}});
    // `Keep` goes with the driver, which installs a fresh overlay itself for a writing query, as
    // its `overlay` argument is left at the default.
    return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
      return run_read_query(graph, q, params, &w);
    });
  }
  // This path does not pass through `run_read_query` and so has no `QueryContextScope`; the reset
  // is asked of the write scope instead.
  return in_write_scope(graph, ContextReset::Reset,
                        [&](core::GraphWriteTxn& w) { return create_and_return(w, s, params); });
}

Result<QueryResult, std::string> run_match_then_set_return(const core::GraphHandle& graph,
                                                           const Statement::MatchThenSetReturn& s,
                                                           const Value& params) {
  Statement::Query q = returning_query(s);
  // The clauses are run in the order they are added, so the MATCH must come before the SET, which
  // works on the variables it binds.
  q.clauses.push_back(match_clause(s));
  q.clauses.push_back(Clause{Clause::Set{clone(s.items)}});
  return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
    return run_read_query(graph, q, params, &w);
  });
}

Result<QueryResult, std::string> run_merge_return(const core::GraphHandle& graph,
                                                  const Statement::MergeReturn& s,
                                                  const Value& params) {
  Statement::Query q = returning_query(s);
  // All merges go into one Merge clause, in the order of the statement.
  std::vector<MergeStatement> merges;
  merges.reserve(s.merges.size());
  for (const MergeStatement& m : s.merges) merges.push_back(clone(m));
  q.clauses.push_back(Clause{Clause::Merge{std::move(merges)}});
  return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
    return run_read_query(graph, q, params, &w);
  });
}

Result<QueryResult, std::string> run_remove_return(const core::GraphHandle& graph,
                                                   const Statement::RemoveReturn& s,
                                                   const Value& params) {
  Statement::Query q = returning_query(s);
  // As with SET, the match is added first, because the REMOVE items refer to its variables.
  q.clauses.push_back(match_clause(s));
  q.clauses.push_back(Clause{Clause::Remove{s.items}});
  return in_write_scope(graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) {
    return run_read_query(graph, q, params, &w);
  });
}

Result<QueryResult, std::string> run_match_then_delete_return(
    const core::GraphHandle& graph, const Statement::MatchThenDeleteReturn& s,
    const Value& params) {
  return in_write_scope(
      graph, ContextReset::Keep, [&](core::GraphWriteTxn& w) -> Result<QueryResult, std::string> {
        Statement::Query q = returning_query(s);
        // The match is given as the query's own patterns and WHERE, and no clause is added. With
        // an empty clause list `run_read_query` treats it as read-only.
        q.patterns = clone(s.patterns);
        if (s.where_clause) q.where_clause = clone(*s.where_clause);
        // The transaction is not passed on, so this runs as a plain read with a snapshot of its
        // own and may use the vectorized executor.
        QueryResult result = DADAVID_TRY(run_read_query(graph, q, params));
        // The result above holds finished column values, not the bindings the delete needs, so the
        // match is run again. Its rows are all collected before the first deletion, so deleting
        // cannot disturb the matching.
        const std::vector<Bindings> rows = DADAVID_TRY(match_bindings(graph, s, params, nullptr));
        DADAVID_TRY(execute_delete(w, rows, s.targets, s.detach, params));
        // Reached only when the delete succeeded; if it fails, the rows computed earlier are
        // dropped and the error is returned.
        return result;
      });
}

}  // namespace dadavid::cypher
