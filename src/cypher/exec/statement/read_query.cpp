// The read-query driver and the pieces the runners share with it.
#include "cypher/exec/statement/read_query.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/overlay/write_overlay.h"
#include "core/query_snapshot.h"
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/projection.h"
#include "cypher/exec/row/run_pipeline.h"
#include "cypher/exec/vectorized/run_vectorized.h"
#include "cypher/exec/write/write_part.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/row_schema_build.h"
#include "cypher/plan/text/expr_text.h"
#include "cypher/validate/names.h"
#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Gives the clause kinds that make a query a writing one. `has_write_clause` rests on this list,
// and through it the choice of overlay or caches, the snapshot and the executor, so a new writing
// clause kind must be added here or its query runs as a read.
bool is_write_clause(ClauseKind k) {
  switch (k) {
    case ClauseKind::Create:
    case ClauseKind::Merge:
    case ClauseKind::Set:
    case ClauseKind::Delete:
    case ClauseKind::Remove:
      return true;
    default:
      return false;
  }
}

// An absent operand and a literal need no work, so both answer false; a parameter or any other
// expression answers true.
bool needs_settling(const ExprPtr& operand) {
  return operand && operand->kind() != ExprKind::Literal;
}

// Lets `run_read_query` skip the clone of the query when nothing would change. It must look at the
// same operands as `settle_skip_limit`: the query's own and those of each WITH.
bool any_skip_limit_to_settle(const Statement::Query& q) {
  if (needs_settling(q.skip) || needs_settling(q.limit)) return true;
  for (const Clause& c : q.clauses)
    if (const auto* w = std::get_if<Clause::With>(&c.node))
      if (needs_settling(w->skip) || needs_settling(w->limit)) return true;
  return false;
}

// Rewrites `q` in place, so it is handed the driver's copy. The first operand that fails ends the
// walk and leaves the rest unsettled; the query's own SKIP and LIMIT come before those of the WITH
// clauses, which decides the error reported when several are bad.
Result<void, std::string> settle_skip_limit(const core::GraphHandle& graph, Statement::Query& q,
                                            const Value& params) {
  bool changed = false;
  DADAVID_TRY(eval_skip_limit(graph, q.skip, "SKIP", params, changed));
  DADAVID_TRY(eval_skip_limit(graph, q.limit, "LIMIT", params, changed));
  for (Clause& c : q.clauses) {
    if (auto* w = std::get_if<Clause::With>(&c.node)) {
      DADAVID_TRY(eval_skip_limit(graph, w->skip, "SKIP", params, changed));
      DADAVID_TRY(eval_skip_limit(graph, w->limit, "LIMIT", params, changed));
    }
  }
  return {};
}

std::string negative_text(std::string_view word, int64_t n) {
  return "SyntaxError: " + std::string(word) + " value must not be negative (got " +
         std::to_string(n) + ")";
}

std::string not_a_number_text(std::string_view word, const Value& v) {
  return "SyntaxError: " + std::string(word) + " requires an integer, got " + value_json_text(v);
}

// Step 2 of settling: the checks a parameter's value passes before it is
// evaluated like any operand.
Result<void, std::string> check_parameter(std::string_view name, std::string_view word,
                                          const Value& params) {
  // Parameters that are no object count as holding nothing, so the lookup ends in the
  // ParameterMissing text and not in a failed access.
  const Value* v = params.is_object() ? params.find(name) : nullptr;
  if (v == nullptr) return err("ParameterMissing: parameter $" + std::string(name) + " is not set");
  if (!v->is_number()) return err(not_a_number_text(word, *v));
  if (v->is_f64()) {
    const double d = v->as_f64();
    // Whole floats pass: 3.0 equals its truncation and later becomes the literal 3, while 2.5 is
    // refused. The fraction is tested before the sign, so -2.5 gets the float message.
    if (d != std::trunc(d))
      return err("SyntaxError: " + std::string(word) + " requires an integer but got a float ($" +
                 std::string(name) + ")");
    if (d < 0) return err("SyntaxError: " + std::string(word) + " value must not be negative");
  } else if (v->is_i64()) {
    return err(negative_text(word, v->as_i64()));
  }
  return {};
}

// Turns an evaluated operand into a count from 0 to INT64_MAX. Too large values are clamped, not
// refused, since no result could hold that many rows; negative ones are errors.
Result<int64_t, std::string> to_row_count(const Value& v, std::string_view word) {
  if (!v.is_number()) return err(not_a_number_text(word, v));
  int64_t n = 0;
  if (v.is_u64()) {
    // The comparison comes before the cast because a u64 above INT64_MAX would turn negative as an
    // int64_t and be refused below as a negative count.
    n = v.as_u64() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                      : static_cast<int64_t>(v.as_u64());
  } else if (v.is_i64()) {
    n = v.as_i64();
  } else {
    const double d = v.as_f64();
    // The finiteness test is needed beside the truncation test: infinity equals its own truncation
    // and would pass as a whole number.
    if (!std::isfinite(d) || d != std::trunc(d))
      return err("SyntaxError: " + std::string(word) + " value must be an integer, not a float");
    // The constant rounds to 2^63 as a double, the first value an int64_t cannot hold. From there
    // on the result is INT64_MAX, as casting such a double is undefined.
    n = d >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(d);
  }
  if (n < 0) return err(negative_text(word, n));
  return n;
}

// Puts the thread's evaluation context in shape for one query and back
// afterwards: a fresh overlay for a writing query (unless the caller keeps
// its own), fresh entity caches for a read-only one. A query that neither
// writes nor runs inside a write nor calls a procedure also reads through
// one `core::QuerySnapshot`: every step, and the property columns, see one
// committed state.
class QueryContextScope {
 public:
  // At most one of the two scopes is installed. A writing query under `OverlayMode::Keep` gets
  // neither, so the overlay its caller installed stays in force.
  QueryContextScope(bool writes, OverlayMode overlay) {
    if (!writes) {
      caches_.emplace();
    } else if (overlay == OverlayMode::Reset) {
      overlay_.emplace();
    }
  }

 private:
  std::optional<EntityCachesScope> caches_;
  std::optional<core::WriteOverlayScope> overlay_;
};

bool calls_procedure(const std::vector<Clause>& clauses) {
  for (const Clause& c : clauses)
    if (c.kind() == ClauseKind::Call) return true;
  return false;
}

// Whether the state the statement starts from is the last commit, which
// the counters and snapshots the planner may answer from hold: not when
// its write transaction has written already (a later FOREACH element).
bool starts_committed(const core::GraphWriteTxn* write) {
  // A query with no transaction starts from the last commit, so null answers true.
  return write == nullptr || !write->txn.wrote();
}

PlanPtr optimize(const core::GraphHandle& graph, const InitialPlan& initial,
                 const core::GraphWriteTxn* write) {
  PlanPtr plan = convert_initial_plan(initial);
  // Asked before the call below, which moves `plan` away. The answer comes from the converted
  // plan, not from the query's clause list.
  const bool read_only = !plan_has_write_part(*plan);
  return optimize_plan(std::move(plan), &graph, read_only, row_pipeline_only(),
                       starts_committed(write));
}

Result<PlanPtr, std::string> plan_query(const core::GraphHandle& graph,
                                        const Statement::Query& query, const Value& params,
                                        const core::GraphWriteTxn* write) {
  auto initial = build_initial_plan(query, &params);
  if (!initial.ok()) return err(to_string(initial.error()));
  return optimize(graph, *initial.value(), write);
}

bool choose_vectorized(const Statement::Query& q, bool writes) {
  // Queries without RETURN items and those with a `*` among them are left to the row pipeline, as
  // are writing ones.
  if (q.return_items.empty() || has_star_item(q.return_items) || writes) return false;
  return !row_pipeline_only();
}

// RETURN *: the bound variables in byte order, the rows' values under them;
// with DISTINCT, the de-duplication, SKIP and LIMIT of literal operands.
Result<QueryResult, std::string> star_result(const EvalEnv& env, const Statement::Query& q,
                                             const RowBatch& rows) {
  QueryResult out;
  // Names come from the first row alone. With no rows, or none visible in that row, they are taken
  // from the clauses, so an empty result still has its column names.
  if (!rows.empty()) out.columns = visible_bound_names(rows.front());
  if (out.columns.empty()) out.columns = star_variable_names(q.clauses);
  // Sorted before the loop, because both the duplicate key and the values of each row are built in
  // the order of `out.columns`.
  sort_names(out.columns);

  // Filled only for DISTINCT, where rows must be de-duplicated before they are counted. Otherwise
  // the defaults stay and the loop below drops no row.
  uint64_t skip = 0;
  std::optional<uint64_t> limit;
  if (q.distinct) {
    // Absent and non-literal operands give nothing. `run_read_query` has by now settled parameters
    // and expressions to literals, so they are counted here too.
    auto literal_int = [](const ExprPtr& e) -> std::optional<int64_t> {
      if (!e) return std::nullopt;
      const auto* lit = e->get_if<Expr::Literal>();
      if (!lit) return std::nullopt;
      return read_i64(lit->value);
    };
    if (auto s = literal_int(q.skip); s && *s > 0) skip = static_cast<uint64_t>(*s);
    // LIMIT accepts 0, unlike SKIP above, because 0 is a real bound: the loop then breaks at its
    // first row.
    if (auto l = literal_int(q.limit); l && *l >= 0) limit = static_cast<uint64_t>(*l);
  }
  std::unordered_set<std::string> seen;
  uint64_t skipped = 0;
  for (const Row& row : rows) {
    // With DISTINCT, SKIP 1 LIMIT 1 over rows a, a, b, c: the first a is skipped, the second is a
    // duplicate, b is kept, and at c one row is out, so the loop ends.
    if (limit && out.rows.size() >= *limit) break;
    if (q.distinct) {
      std::string key;
      for (const std::string& name : out.columns) {
        // Marks where each column's part of the key begins.
        key.push_back('\x01');
        append_slot_key(key, row_get(row, name));
      }
      // The key is recorded before the skip is counted, so later duplicates of a skipped row are
      // dropped as well and do not use up the skip or reappear in the result.
      if (!seen.insert(std::move(key)).second) continue;
      if (skipped < skip) {
        ++skipped;
        continue;
      }
    }
    std::vector<Value> values;
    values.reserve(out.columns.size());
    for (const std::string& name : out.columns)
      values.push_back(DADAVID_TRY(slot_to_value(env, row_get(row, name))));
    out.rows.push_back(std::move(values));
  }
  return out;
}

Result<QueryResult, std::string> run_planned(const core::GraphHandle& graph,
                                             const Statement::Query& q, const Value& params,
                                             core::GraphWriteTxn* write, bool writes) {
  PlanPtr plan = DADAVID_TRY(plan_query(graph, q, params, write));
  // One schema, built from the plan, serves whichever executor runs.
  auto schema = std::make_shared<RowSchema>();
  build_row_schema(*schema, *plan);

  // Inside a write scope the reads must see the open transaction, which only
  // the row pipeline reads through.
  if (choose_vectorized(q, writes) && write == nullptr) {
    VectorizedOutcome v = run_vectorized(graph, *plan, q.return_items, params, schema);
    // A failure is final. Only an outcome that is neither Failed nor Rows falls through to the row
    // pipeline, which then runs the same plan from the start.
    if (v.kind == VectorizedOutcome::Kind::Failed) return err(std::move(v.failure));
    if (v.kind == VectorizedOutcome::Kind::Rows) {
      QueryResult out;
      out.columns = return_column_names(q.return_items);
      out.rows = std::move(v.rows);
      // `out.row_keys` is empty on this path, so the duplicates are found by keys computed from
      // the row values.
      if (q.distinct) dedup_result_rows(out);
      return out;
    }
  }

  // Declared before `ctx`, which is given a pointer to it, so that it is destroyed after `ctx`.
  std::optional<TxnWrite> open;
  if (write) open.emplace(*write);
  PullContext ctx(graph, params, schema, open ? &*open : nullptr);
  RowBatch rows = DADAVID_TRY(run_row_pipeline(*plan, ctx));
  // The pipeline has to run before this return: a query without RETURN items is run for what its
  // clauses do, and its rows are dropped.
  if (q.return_items.empty()) return QueryResult{};
  if (q.return_items.size() == 1 && is_star_item(q.return_items[0]))
    return star_result(ctx.env, q, rows);
  QueryResult out;
  out.columns = return_column_names(q.return_items);
  // The projection also fills `row_keys`, which `dedup_result_rows` prefers to keys computed from
  // the values when there is one for each row.
  out.rows =
      DADAVID_TRY(project_row_values(ctx.env, q.return_items, std::move(rows), &out.row_keys));
  return out;
}

}  // namespace

bool has_write_clause(const std::vector<Clause>& clauses) {
  for (const Clause& c : clauses)
    if (is_write_clause(c.kind())) return true;
  return false;
}

bool reads_one_snapshot(const Statement::Query& q) {
  return !has_write_clause(q.clauses) && !calls_procedure(q.clauses);
}

Result<void, std::string> eval_skip_limit(const core::GraphHandle& graph, ExprPtr& operand,
                                          std::string_view word, const Value& params,
                                          bool& changed) {
  if (!needs_settling(operand)) return {};
  // Parameters are checked first so that a missing or fractional one is reported by its name;
  // after that they are evaluated like any expression.
  if (const auto* p = operand->get_if<Expr::Param>())
    DADAVID_TRY(check_parameter(p->name, word, params));
  // There are no bindings, because the operand is settled once for the whole query, before any row
  // exists.
  Value v = DADAVID_TRY(eval_expr_bindings(graph, Bindings{}, *operand, params));
  const int64_t n = DADAVID_TRY(to_row_count(v, word));
  // The operand is replaced only after evaluation and range check succeed, so a failure leaves it
  // as it was. For example `LIMIT 2 + 3` becomes the literal 5.
  operand = make_expr(Expr::Literal{Value(n)});
  changed = true;
  return {};
}

Result<QueryResult, std::string> run_read_query(const core::GraphHandle& graph,
                                                const Statement::Query& query, const Value& params,
                                                core::GraphWriteTxn* write, OverlayMode overlay) {
  // Holds the settled copy when one is needed. It must live as long as `q` below, which may refer
  // to it.
  std::optional<Statement::Query> settled;
  if (any_skip_limit_to_settle(query)) {
    settled.emplace(clone(query));
    DADAVID_TRY(settle_skip_limit(graph, *settled, params));
  }
  const Statement::Query& q = settled ? *settled : query;
  const bool writes = has_write_clause(q.clauses);
  // Installed after settling, so SKIP and LIMIT expressions are evaluated outside this scope. It
  // is declared before the snapshot and therefore outlives it.
  QueryContextScope context(writes, overlay);
  std::unique_ptr<core::QuerySnapshot> snapshot;
  // `write` is the caller's open transaction, while `writes` speaks of this query's clauses. A
  // read-only query inside a transaction takes no snapshot, since it must see what that
  // transaction has written.
  if (write == nullptr && reads_one_snapshot(q))
    snapshot = DADAVID_TRY(core_text(core::QuerySnapshot::open(graph)));
  return run_planned(graph, q, params, write, writes);
}

Result<PlanPtr, std::string> plan_match_part(const core::GraphHandle& graph, const MatchPart& m) {
  // Only the patterns and the WHERE are cloned in, so the query has no RETURN items and `m` stays
  // unchanged.
  Statement::Query q;
  q.patterns = clone(m.patterns);
  if (m.where_clause) q.where_clause = clone(*m.where_clause);
  auto initial = build_initial_plan(q);
  if (!initial.ok()) return err(to_string(initial.error()));
  // The write step reads the matched bindings outside the plan, which the
  // plan cannot see: optimized as a read, the relationship variables only
  // the write names would be pruned and the write would find them unbound
  // (or, for a DELETE, silently skip them).
  PlanPtr plan = optimize_plan(convert_initial_plan(*initial.value()), &graph,
                               /*read_only=*/false, row_pipeline_only());
  // A root projection without items would pass on no variables, while the write needs the matched
  // bindings, so its input is returned in its place.
  if (auto* p = plan->get_if<LogicalPlan::Project>(); p && p->items.empty() && p->input)
    return std::move(p->input);
  return plan;
}

std::vector<std::string> return_column_names(const std::vector<ReturnItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const ReturnItem& item : items) {
    if (item.alias) {
      names.push_back(*item.alias);
    } else if (item.source_text) {
      names.push_back(*item.source_text);
    } else {
      names.push_back(expr_to_text(*item.expr));
    }
  }
  return names;
}

void dedup_result_rows(QueryResult& result) {
  std::vector<std::vector<Value>>& rows = result.rows;
  std::vector<std::string>& keys = result.row_keys;
  // The stored keys are used only when they pair one to one with the rows; otherwise a key is
  // computed from each row's values.
  const bool keyed = keys.size() == rows.size() && !keys.empty();
  std::unordered_set<std::string> seen;
  size_t kept = 0;
  // Compacts in place, with `kept` as the next free slot. For rows A, B, A, C the second A is
  // passed over, C moves from index 3 to 2, and the resize leaves A, B, C.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!seen.insert(keyed ? keys[i] : values_row_key(rows[i])).second) continue;
    // Until the first duplicate both indexes are equal, and the test keeps a row from being moved
    // onto itself.
    if (kept != i) {
      rows[kept] = std::move(rows[i]);
      if (keyed) keys[kept] = std::move(keys[i]);
    }
    ++kept;
  }
  rows.resize(kept);
  // Keys are cut together with the rows so that they still pair up by index.
  if (keyed) keys.resize(kept);
}

}  // namespace dadavid::cypher
