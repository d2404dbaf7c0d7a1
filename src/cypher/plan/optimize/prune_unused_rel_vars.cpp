// Step 17, second: `collect_referenced_variables` and
// `prune_unused_rel_vars`.
//
//   Expand { src_var: "a", rel_var: "_rel_0_0", dst_var: "b", ... }
//   becomes
//   Expand { src_var: "a", rel_var: "", dst_var: "b", ... }
//
// when nothing reads the relationship: no expression, predicate, sort key
// or DISTINCT key names it, no later hop lists it for relationship
// uniqueness, no path is built from it, no other operator binds it too (a
// join key), and neither does anything above the plan being optimized. The
// expansion then yields the same rows without binding the relationship, so
// the executor keeps no slot for it. An empty `rel_var` means "not bound".
//
// Both walks stay above barrier projections: the nested call that optimized
// a barrier's input pruned it, knowing what the barrier reads.
#include <utility>

#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/plan/optimize/rewrite_steps.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

class ReadNames {
 public:
  explicit ReadNames(ReferencedNames& refs) : refs_(refs) {}

  void expr(const ExprPtr& e) {
    if (!e) return;
    if (is_star_expr(*e)) refs_.all = true;
    NameSet names;
    collect_expr_reads(*e, names);
    for (std::string_view n : names) refs_.names.emplace(n);
  }
  void name(const std::string& n) { refs_.names.insert(n); }
  void names(const std::vector<std::string>& list) {
    for (const std::string& n : list) name(n);
  }
  void items(const std::vector<ProjectionItem>& list) {
    for (const ProjectionItem& item : list) expr(item.expression);
  }
  void predicate(const FilterExpr& f) {
    NameSet names;
    predicate_variables(f, names);
    for (std::string_view n : names) refs_.names.emplace(n);
  }
  void vertex_preds(const std::vector<VertexPred>& preds) {
    for (const VertexPred& p : preds) expr(p.value);
  }

  void op(const LP::Unwind& n) { expr(n.expr); }
  void op(const LP::NodeByIdSeek& n) { expr(n.id_value); }
  void op(const LP::NodeIndexScan& n) { expr(n.value); }
  void op(const LP::CorrelatedIndexSeek& n) { expr(n.key); }
  void op(const LP::NodeRangeScan& n) {
    expr(n.lo);
    expr(n.hi);
  }
  void op(const LP::Expand& n) {
    names(n.unique_rels);
    if (n.needs_path) name(n.rel_var);
  }
  void op(const LP::Filter& n) { predicate(n.expression); }
  void op(const LP::Project& n) { items(n.items); }
  void op(const LP::Aggregate& n) {
    items(n.group_by);
    for (const AggregationItem& a : n.aggregations) {
      expr(a.argument);
      expr(a.function.percentile);
    }
  }
  void op(const LP::Sort& n) {
    for (const SortItem& s : n.items) expr(s.expr);
  }
  // Without keys the whole row is compared: every name its input binds.
  void op(const LP::Distinct& n) {
    if (n.keys) return names(*n.keys);
    for (const std::string& v : plan_output_variables(*n.input)) name(v);
  }
  void op(const LP::OptionalMatch& n) {
    names(n.null_vars);
    if (n.join_filter) predicate(*n.join_filter);
  }
  // A write part makes the plan not read-only, so nothing is pruned; it is
  // read in full all the same.
  void op(const LP::WritePart&) { refs_.all = true; }
  void op(const LP::OptionalDegree& n) { name(n.src_var); }
  void op(const LP::MultiwayJoin& n) {
    name(n.closing_src_var);
    name(n.closing_dst_var);
    names(n.closing_unique_rels);
  }
  void op(const LP::ExpandIntersect& n) {
    names(n.unique_rels);
    names(n.closing_unique_rels);
  }
  void op(const LP::PathCount& n) {
    for (const auto& preds : n.vertex_filters) vertex_preds(preds);
  }
  void op(const LP::GroupedDegree& n) {
    items(n.group_by);
    vertex_preds(n.counted_filters);
  }
  void op(const LP::VectorTopK& n) {
    expr(n.query);
    for (const PropertyFilter& f : n.prop_filters) expr(f.value);
  }
  template <class N>
  void op(const N&) {}

 private:
  ReferencedNames& refs_;
};

// Calls f on every operator above barrier inputs, parents first.
template <class P, class F>
void for_each_in_scope(P& root, F&& f) {
  std::vector<P*> pending{&root};
  while (!pending.empty()) {
    P* at = pending.back();
    pending.pop_back();
    f(*at);
    if (const auto* p = at->template get_if<LP::Project>(); p && p->is_barrier) continue;
    std::visit(
        [&](auto& n) {
          if constexpr (requires { n.input; }) {
            pending.push_back(n.input.get());
          } else if constexpr (requires { n.left; }) {
            pending.push_back(n.right.get());
            pending.push_back(n.left.get());
          }
        },
        at->node);
  }
}

}  // namespace

void collect_referenced_variables(const LogicalPlan& plan, ReferencedNames& refs) {
  ReadNames reads(refs);
  // A name bound by two operators is compared where they meet (a join key).
  std::unordered_set<std::string> bound_once;
  for_each_in_scope(plan, [&](const LogicalPlan& op) {
    std::visit([&](const auto& n) { reads.op(n); }, op.node);
    for_each_own_binding(op, [&](std::string_view name) {
      std::string key(name);
      if (!bound_once.insert(key).second) refs.names.insert(std::move(key));
    });
  });
}

PlanPtr prune_unused_rel_vars(PlanPtr plan, const ReferencedNames& refs, PlannerStats&) {
  if (refs.all) return plan;
  for_each_in_scope(*plan, [&](LogicalPlan& op) {
    auto* e = op.get_if<LP::Expand>();
    if (e && !e->rel_var.empty() && !e->needs_path && !refs.names.contains(e->rel_var))
      e->rel_var.clear();
  });
  return plan;
}

}  // namespace dadavid::cypher
