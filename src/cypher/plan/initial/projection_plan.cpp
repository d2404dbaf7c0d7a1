// The WITH steps and the RETURN part.
#include "cypher/plan/initial/projection_plan.h"

#include <unordered_set>
#include <utility>

#include "cypher/plan/initial/aggregates.h"
#include "cypher/plan/initial/skip_limit.h"
#include "cypher/plan/initial/sub_exprs.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/text/expr_text.h"
#include "cypher/validate/aggregates.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using IP = InitialPlan;

// What one WITH or RETURN computes, before it becomes operators.
struct ProjectionParts {
  std::vector<ProjectionItem> group_keys;
  std::vector<AggregationItem> aggregations;
  std::vector<ProjectionItem> items;
  std::vector<SortItem> sort_items;
};

// Splits the items into grouping keys and aggregates: an item with an
// aggregate gets `names[i]` as its alias when it has none, then its
// aggregates are moved out. `rename[i]` gives a plain item the name too.
void split_items(std::vector<ReturnItem>& items, const std::vector<std::string>& names,
                 const std::vector<bool>& rename, ProjectionParts& parts) {
  uint64_t counter = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    ReturnItem& item = items[i];
    if (!contains_aggregate(*item.expr)) {
      if (rename[i]) item.alias = names[i];
      parts.group_keys.push_back(ProjectionItem{clone_expr(item.expr), item.alias});
      continue;
    }
    if (!item.alias) item.alias = names[i];
    extract_aggregates(item.expr, parts.aggregations, counter, kReturnAggregatePrefix);
  }
}

// ORDER BY keys named after the columns they repeat, then their own
// aggregates moved out into the same list.
void plan_sort_items(const OrderBy& order_by, const std::vector<NamedExpr>& named,
                     ProjectionParts& parts) {
  parts.sort_items = clone(order_by.items);
  uint64_t counter = 0;
  for (SortItem& s : parts.sort_items) {
    substitute_projected_exprs(s, named);
    if (contains_aggregate(*s.expr))
      extract_aggregates(s.expr, parts.aggregations, counter, kOrderAggregatePrefix);
  }
}

// The generated aggregate names the sort keys read become columns too, so
// the `Sort` above the projection still finds them.
void append_sort_aggregate_columns(ProjectionParts& parts) {
  std::vector<std::string> names;
  for (const SortItem& s : parts.sort_items) collect_generated_agg_refs(*s.expr, names);
  for (std::string& name : names)
    parts.items.push_back(ProjectionItem{plan_exprs::bare_reference(name), std::move(name)});
}

// Whether a sort key reads a variable that no column of the projection
// carries (so it is gone above a barrier).
bool sort_reads_outside(const ProjectionParts& parts) {
  NameSet columns;
  for (const ProjectionItem& item : parts.items) columns.insert(*item.alias);
  for (const SortItem& s : parts.sort_items) {
    NameSet read;
    collect_expr_reads(*s.expr, read);
    for (std::string_view name : read)
      if (!columns.contains(name)) return true;
  }
  return false;
}

InitialPlanPtr aggregate_if_any(InitialPlanPtr input, ProjectionParts& parts) {
  if (parts.aggregations.empty()) return input;
  return make_initial(
      IP::Aggregate{std::move(input), std::move(parts.group_keys), std::move(parts.aggregations)});
}

// SKIP then LIMIT are checked, then give the `Limit` when either is written.
Result<InitialPlanPtr, CypherError> limit_if_any(InitialPlanPtr input, const ExprPtr& skip,
                                                 const ExprPtr& limit,
                                                 const json::Value* parameters) {
  if (skip) DADAVID_TRY(check_skip_limit(*skip, "SKIP"));
  if (limit) DADAVID_TRY(check_skip_limit(*limit, "LIMIT"));
  if (!skip && !limit) return input;
  const uint64_t skip_rows = DADAVID_TRY(skip_value(skip, parameters));
  const uint64_t count = DADAVID_TRY(limit_value(limit, parameters));
  return make_initial(IP::Limit{std::move(input), skip_rows, count});
}

InitialPlanPtr where_filter(InitialPlanPtr input, const WhereClause& where) {
  return make_initial(IP::Filter{std::move(input), filter_from_where(where)});
}

// The names an aggregate binds its grouping keys under; none without an
// aggregate.
std::vector<std::string> key_names(const ProjectionParts& parts) {
  std::vector<std::string> names;
  if (parts.aggregations.empty()) return names;
  for (const ProjectionItem& key : parts.group_keys) {
    if (key.alias) {
      names.push_back(*key.alias);
    } else if (const std::string* v = bare_variable_name(*key.expression)) {
      names.push_back(*v);
    } else {
      names.push_back(expr_to_text(*key.expression));
    }
  }
  return names;
}

bool contains_pattern_comprehension(const Expr& e) {
  if (e.kind() == ExprKind::PatternComprehension) return true;
  bool found = false;
  plan_exprs::for_each_sub_expr(
      e, [&](const ExprPtr& sub) { found = found || contains_pattern_comprehension(*sub); });
  return found;
}

// A grouping key's column above its aggregate. The aggregate binds each
// key's value under the key's name; when such a name is also a variable a
// key reads (RETURN n.x AS n, n.x + 1 AS m, count(*)), evaluating the key
// again there would read that value in place of the variable, so the column
// reads its own key's value instead. So does a key holding a pattern
// comprehension: above the aggregate its start node is gone, which makes
// the comprehension an empty list rather than an error to fall back on.
// An item whose aggregates were moved out ([a] + collect(a)) is no key: it
// has no column of its own to read and is evaluated over the key columns
// and the aggregates' results.
ExprPtr key_column(ExprPtr expr, const std::string& name, const std::vector<std::string>& keys) {
  if (keys.empty() || contains_aggregate(*expr) || bare_variable_name(*expr)) return expr;
  std::vector<std::string> aggregates;
  collect_generated_agg_refs(*expr, aggregates);
  if (!aggregates.empty()) return expr;
  if (contains_pattern_comprehension(*expr)) return plan_exprs::bare_reference(name);
  NameSet read;
  collect_expr_reads(*expr, read);
  for (const std::string& k : keys)
    if (read.contains(k)) return plan_exprs::bare_reference(name);
  return expr;
}

// References to the named columns of a projection below, one per item; a
// star item stays a star.
std::vector<ProjectionItem> kept_columns(const std::vector<ProjectionItem>& items) {
  std::vector<ProjectionItem> kept;
  kept.reserve(items.size());
  for (const ProjectionItem& item : items) {
    if (is_star_expr(*item.expression)) {
      kept.push_back(ProjectionItem{clone_expr(item.expression), item.alias});
    } else {
      kept.push_back(ProjectionItem{plan_exprs::bare_reference(*item.alias), item.alias});
    }
  }
  return kept;
}

}  // namespace

std::vector<std::string> return_column_keys(const std::vector<ReturnItem>& items) {
  std::vector<std::string> keys(items.size());
  std::unordered_set<std::string> aliases;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].alias) continue;
    keys[i] = *items[i].alias;
    aliases.insert(keys[i]);
  }
  std::unordered_set<std::string> texts;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].alias) continue;
    std::string text = expr_to_text(*items[i].expr);
    if (aliases.contains(text) || !texts.insert(text).second) {
      keys[i] = std::string(kColumnPrefix) + std::to_string(i);
    } else {
      keys[i] = std::move(text);
    }
  }
  return keys;
}

Result<InitialPlanPtr, CypherError> plan_with_clause(InitialPlanPtr input, const Clause::With& with,
                                                     const json::Value* parameters) {
  std::vector<ReturnItem> items = clone(with.items);
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const ReturnItem& item : items)
    names.push_back(item.alias ? *item.alias : expr_to_text(*item.expr));
  ProjectionParts parts;
  split_items(items, names, std::vector<bool>(items.size(), false), parts);
  // Every WITH column has a name.
  const std::vector<std::string> keys = key_names(parts);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string name = items[i].alias ? *items[i].alias : expr_to_text(*items[i].expr);
    parts.items.push_back(
        ProjectionItem{key_column(std::move(items[i].expr), name, keys), std::move(name)});
  }
  if (with.order_by) {
    std::vector<NamedExpr> named;
    for (const ProjectionItem& item : parts.items)
      named.push_back(NamedExpr{item.expression.get(), *item.alias});
    plan_sort_items(*with.order_by, named, parts);
  }
  InitialPlanPtr plan = aggregate_if_any(std::move(input), parts);
  if (with.order_by) append_sort_aggregate_columns(parts);

  const bool sort_below = with.order_by && !with.distinct && sort_reads_outside(parts);
  if (with.where_clause || sort_below) {
    // The columns are computed once, below the WHERE; the barrier only
    // keeps them. Computing them again there would read an input name that
    // a column of the same name has replaced (WITH n.x AS n WHERE ...) and
    // would draw a second value from a non-deterministic item.
    std::vector<ProjectionItem> kept = kept_columns(parts.items);
    plan = make_initial(IP::Project{std::move(plan), std::move(parts.items), false});
    parts.items = std::move(kept);
  }
  if (with.where_clause) plan = where_filter(std::move(plan), *with.where_clause);
  if (sort_below) plan = make_initial(IP::Sort{std::move(plan), std::move(parts.sort_items)});
  plan = make_initial(IP::Project{std::move(plan), std::move(parts.items), true});
  if (with.distinct) plan = make_initial(IP::Distinct{std::move(plan), std::nullopt});
  if (with.order_by && !sort_below)
    plan = make_initial(IP::Sort{std::move(plan), std::move(parts.sort_items)});
  plan = DADAVID_TRY(limit_if_any(std::move(plan), with.skip, with.limit, parameters));
  if (with.where_after) plan = where_filter(std::move(plan), *with.where_after);
  return plan;
}

Result<InitialPlanPtr, CypherError> plan_return_part(InitialPlanPtr input,
                                                     const ReturnPart& returned,
                                                     const json::Value* parameters) {
  const std::vector<std::string> names = return_column_keys(returned.return_items);
  std::vector<bool> rename(names.size(), false);
  for (size_t i = 0; i < names.size(); ++i)
    rename[i] = !returned.return_items[i].alias && names[i].starts_with(kColumnPrefix);

  std::vector<ReturnItem> items = clone(returned.return_items);
  ProjectionParts parts;
  split_items(items, names, rename, parts);
  if (returned.order_by) {
    // Sort keys repeat the items as written, aggregates included.
    std::vector<NamedExpr> named;
    for (size_t i = 0; i < names.size(); ++i)
      named.push_back(NamedExpr{returned.return_items[i].expr.get(), names[i]});
    plan_sort_items(*returned.order_by, named, parts);
  }
  const std::vector<std::string> keys = key_names(parts);
  InitialPlanPtr plan = aggregate_if_any(std::move(input), parts);
  for (size_t i = 0; i < items.size(); ++i) {
    ReturnItem& item = items[i];
    // Unaliased, the key's name is its column key.
    const std::string& name = item.alias ? *item.alias : names[i];
    ExprPtr column = key_column(std::move(item.expr), name, keys);
    parts.items.push_back(ProjectionItem{std::move(column), std::move(item.alias)});
  }
  if (returned.order_by) append_sort_aggregate_columns(parts);
  plan = make_initial(IP::Project{std::move(plan), std::move(parts.items), false});

  const bool star = returned.return_items.size() == 1 && is_star_item(returned.return_items[0]);
  // A DISTINCT star return is de-duplicated, skipped and limited by the
  // read driver on the final rows.
  if (returned.distinct && !star) plan = make_initial(IP::Distinct{std::move(plan), names});
  if (returned.order_by)
    plan = make_initial(IP::Sort{std::move(plan), std::move(parts.sort_items)});
  if (star && returned.distinct) {
    if (returned.skip) DADAVID_TRY(check_skip_limit(*returned.skip, "SKIP"));
    if (returned.limit) DADAVID_TRY(check_skip_limit(*returned.limit, "LIMIT"));
    return plan;
  }
  return limit_if_any(std::move(plan), returned.skip, returned.limit, parameters);
}

}  // namespace dadavid::cypher
