// Recognition, from the root down: Limit over Sort, Distinct, the Projects,
// the Aggregate, then stages of Filters between single hops, then the leaf.
#include "cypher/exec/vectorized/recognise.h"

#include <algorithm>

#include "cypher/exec/statement/read_query.h"

namespace dadavid::cypher {
namespace {

constexpr size_t kMaxHops = 6;

bool operand_of(const ExprPtr& e, StageOperand& out) {
  if (!e) return false;
  if (const auto* p = e->get_if<Expr::Prop>()) {
    if (p->key.empty()) return false;
    out.prop = p;
    return true;
  }
  if (e->kind() == ExprKind::Literal || e->kind() == ExprKind::Param) {
    out.constant = e.get();
    return true;
  }
  return false;
}

std::optional<StagePredicate> predicate_of(const FilterExpr& f) {
  StagePredicate p;
  if (f.kind == FilterKind::HasLabel) {
    p.is_label = true;
    p.variable = &f.variable;
    p.label = &f.label;
    return p;
  }
  const ExprPtr* left = &f.left;
  const ExprPtr* right = &f.right;
  if (is_comparison(f.kind)) {
    p.op = static_cast<CompareOp>(f.kind);
  } else if (auto test = f.left ? string_test_call(*f.left) : std::nullopt) {
    p.string_test = test->test;
    p.negated = test->negated;
    p.from_filter = false;
    left = &test->call->args[0];
    right = &test->call->args[1];
  } else {
    const auto* b = f.left ? f.left->get_if<Expr::BinaryOp>() : nullptr;
    if (!b || b->op > BinaryOperator::Ge) return std::nullopt;
    p.op = static_cast<CompareOp>(b->op);
    p.from_filter = false;
    left = &b->left;
    right = &b->right;
  }
  if (!operand_of(*left, p.left) || !operand_of(*right, p.right)) return std::nullopt;
  return p;
}

// Type alternatives "A|B" are hops too: the batched fetch walks each
// source's alternatives in the row pipeline's order.
bool single_hop(const LogicalPlan::Expand& e) {
  return e.min_hops == 1 && e.max_hops == 1 && !e.is_undirected && !e.needs_path &&
         !e.is_var_length;
}

const std::string* leaf_variable(const LogicalPlan& leaf) {
  if (const auto* s = leaf.get_if<LogicalPlan::LabelScan>()) return &s->variable;
  if (const auto* s = leaf.get_if<LogicalPlan::NodeByIdSeek>()) return &s->variable;
  if (const auto* s = leaf.get_if<LogicalPlan::NodeIndexScan>()) return &s->variable;
  if (const auto* s = leaf.get_if<LogicalPlan::NodeRangeScan>()) return &s->variable;
  return nullptr;
}

// The stages and hops below the result operators, and the leaf.
bool read_chain(const LogicalPlan* node, VectorizedQuery& q) {
  for (;;) {
    Stage stage;
    while (const auto* f = node->get_if<LogicalPlan::Filter>()) {
      auto p = predicate_of(f->expression);
      if (!p) return false;
      stage.push_back(*p);
      node = f->input.get();
    }
    std::reverse(stage.begin(), stage.end());
    q.stages.push_back(std::move(stage));
    const auto* e = node->get_if<LogicalPlan::Expand>();
    if (!e || q.hops.size() >= kMaxHops || !single_hop(*e)) break;
    if (e->src_var == e->dst_var) return false;
    q.hops.push_back(HopSpec{&e->src_var, &e->rel_var, &e->dst_var, &e->rel_type, e->is_incoming,
                             &e->unique_rels});
    node = e->input.get();
  }
  q.leaf = node;
  q.leaf_var = leaf_variable(*node);
  if (!q.leaf_var) return false;
  std::reverse(q.stages.begin(), q.stages.end());
  std::reverse(q.hops.begin(), q.hops.end());
  return true;
}

bool chain_is_linear(VectorizedQuery& q) {
  q.node_vars.push_back(*q.leaf_var);
  for (const HopSpec& h : q.hops) {
    if (*h.src_var != q.node_vars.back()) return false;
    if (find_name(q.node_vars, *h.dst_var)) return false;
    q.node_vars.push_back(*h.dst_var);
    q.rel_vars.push_back(*h.rel_var);
  }
  for (size_t i = 0; i < q.stages.size(); ++i) {
    const std::vector<std::string> visible(q.node_vars.begin(), q.node_vars.begin() + i + 1);
    for (const StagePredicate& p : q.stages[i])
      for (const std::string* v : predicate_variables(p))
        if (!find_name(visible, *v)) return false;
  }
  return true;
}

bool plain_projection_fits(VectorizedQuery& q, const std::vector<ReturnItem>& return_items) {
  const LogicalPlan::Project& p = *q.projects.front();
  if (q.order_by && p.is_barrier) return false;
  for (const ProjectionItem& item : p.items)
    if (!property_read_of(*item.expression, q.node_vars)) return false;
  if (q.order_by) {
    auto keys = resolve_sort_keys(*q.order_by, p.items, q.node_vars, q.rel_vars);
    if (!keys) return false;
    q.sort_keys = std::move(*keys);
  }
  // The rows are built straight from the Project's items, so they must be
  // the RETURN items, under distinct names.
  std::vector<std::string> names = projection_column_names(p.items);
  if (names != return_column_names(return_items)) return false;
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// The Distinct's keys name the projection's columns (each once), so the
// duplicates can be told on the columns before the window.
bool distinct_keys_fit(VectorizedQuery& q) {
  const std::vector<std::string> names = projection_column_names(q.projects.front()->items);
  if (!q.distinct_keys) {
    for (size_t i = 0; i < names.size(); ++i) q.distinct_items.push_back(i);
    return true;
  }
  for (const std::string& key : *q.distinct_keys) {
    auto item = find_name(names, key);
    if (!item) return false;
    if (std::find(q.distinct_items.begin(), q.distinct_items.end(), *item) ==
        q.distinct_items.end())
      q.distinct_items.push_back(*item);
  }
  return true;
}

// Group keys and aggregate arguments the row grouping can evaluate.
bool general_grouping_fits(const VectorizedQuery& q) {
  for (const ProjectionItem& g : q.aggregate->group_by)
    if (!expr_uses_only(*g.expression, q.node_vars, q.rel_vars)) return false;
  for (const AggregationItem& a : q.aggregate->aggregations) {
    if (a.argument->kind() == ExprKind::CountStar) {
      if (a.function.kind != AggregateKind::Count) return false;
      continue;
    }
    if (!expr_uses_only(*a.argument, q.node_vars, q.rel_vars)) return false;
  }
  return true;
}

// The last hop's count is answered from per-source counts: one non-DISTINCT
// count of the last node (all of it, or its nodes with a property), no group
// key on it, and predicates of the last stage on it alone.
void choose_collapse(VectorizedQuery& q) {
  const auto& aggs = q.aggregate->aggregations;
  if (aggs.size() != 1 || q.hops.empty()) return;
  const AggregationItem& a = aggs[0];
  if (a.function.kind != AggregateKind::Count || a.function.distinct) return;
  const std::string& last = q.node_vars.back();
  const std::string* counted_key = nullptr;
  if (a.argument->kind() != ExprKind::CountStar) {
    const auto* p = a.argument->get_if<Expr::Prop>();
    if (!p || p->variable != last) return;
    if (!p->key.empty()) counted_key = &p->key;
  }
  for (const ProjectionItem& g : q.aggregate->group_by) {
    const auto* p = g.expression->get_if<Expr::Prop>();
    if (p && p->variable == last) return;
  }
  for (const StagePredicate& p : q.stages.back())
    for (const std::string* v : predicate_variables(p))
      if (*v != last) return;
  q.collapse = true;
  q.counted_key = counted_key;
}

}  // namespace

std::optional<VectorizedQuery> recognise_vectorized(const LogicalPlan& plan,
                                                    const std::vector<ReturnItem>& return_items) {
  VectorizedQuery q;
  const LogicalPlan* node = &plan;
  if (const auto* l = node->get_if<LogicalPlan::Limit>()) {
    if (l->input->kind() != LogicalPlanKind::Sort) return std::nullopt;
    q.has_limit = true;
    q.skip = l->skip;
    q.count = l->count;
    node = l->input.get();
  }
  if (const auto* s = node->get_if<LogicalPlan::Sort>()) {
    q.order_by = &s->items;
    node = s->input.get();
  }
  if (const auto* d = node->get_if<LogicalPlan::Distinct>()) {
    q.distinct = true;
    if (d->keys) q.distinct_keys = &*d->keys;
    node = d->input.get();
  }
  while (const auto* p = node->get_if<LogicalPlan::Project>()) {
    q.projects.push_back(p);
    node = p->input.get();
  }
  if (q.projects.empty()) return std::nullopt;
  std::reverse(q.projects.begin(), q.projects.end());
  q.aggregate = node->get_if<LogicalPlan::Aggregate>();
  if (q.aggregate) {
    node = q.aggregate->input.get();
    q.mode = q.projects.size() == 1 ? VectorizedMode::ColumnGrouping : VectorizedMode::RowGrouping;
  } else if (q.projects.size() > 1) {
    return std::nullopt;
  }
  if (!read_chain(node, q) || !chain_is_linear(q)) return std::nullopt;

  // DISTINCT with LIMIT must drop duplicates before the window: the plain
  // projection does so over the key columns; the grouping paths leave
  // DISTINCT to the caller, after the window.
  q.distinct_before_limit = q.distinct && q.has_limit;
  switch (q.mode) {
    case VectorizedMode::PlainProjection:
      if (!plain_projection_fits(q, return_items)) return std::nullopt;
      if (q.distinct_before_limit && !distinct_keys_fit(q)) return std::nullopt;
      break;
    case VectorizedMode::ColumnGrouping:
      if (q.distinct_before_limit) return std::nullopt;
      if (group_keys_are_simple(q.aggregate->group_by, q.node_vars) &&
          aggregates_are_simple(q.aggregate->aggregations, q.node_vars)) {
        choose_collapse(q);
        break;
      }
      q.mode = VectorizedMode::RowGrouping;
      [[fallthrough]];
    case VectorizedMode::RowGrouping:
      if (q.distinct_before_limit || !general_grouping_fits(q)) return std::nullopt;
      break;
  }
  return q;
}

}  // namespace dadavid::cypher
