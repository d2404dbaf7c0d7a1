// Conversion and copies. One operator is copied at a time with its child
// boxes left empty; a work list then fills each empty box from the matching
// child of the source, so no walk recurses.
#include "cypher/plan/logical/plan_copy.h"

#include <type_traits>
#include <utility>

#include "cypher/plan/logical/plan_children.h"

namespace dadavid::cypher {
namespace {

// The target tree of a copy, as an overload tag.
template <class To>
struct Into {};

// The shared kinds, from either tree into tree `To`, children left empty.
template <class To, class From>
plan_op::Unwind<To> shallow(Into<To>, const plan_op::Unwind<From>& n) {
  // The values are matched to fields by position. The leading null is the empty input box, which
  // `copy_tree` fills later, and `clone_expr` gives the copy an expression of its own.
  return {nullptr, clone_expr(n.expr), n.variable};
}
template <class To>
plan_op::LabelScan shallow(Into<To>, const plan_op::LabelScan& n) {
  // A label scan is one type for both trees and has no child box, so a plain copy is already
  // complete.
  return n;
}
template <class To>
plan_op::SingleRow shallow(Into<To>, const plan_op::SingleRow&) {
  return {};
}
template <class To, class From>
plan_op::Expand<To> shallow(Into<To>, const plan_op::Expand<From>& n) {
  // A field added to or moved within `Expand` must be added or moved here too: the flags stand
  // side by side, and two swapped ones would still compile.
  return {nullptr,       n.src_var,       n.rel_var,        n.dst_var,      n.rel_type,
          n.is_incoming, n.is_undirected, n.min_hops,       n.max_hops,     n.unique_rels,
          n.needs_path,  n.is_var_length, n.reachable_only, n.reversed_walk};
}
template <class To, class From>
plan_op::Filter<To> shallow(Into<To>, const plan_op::Filter<From>& n) {
  return {nullptr, clone_filter_expr(n.expression)};
}
template <class To, class From>
plan_op::Project<To> shallow(Into<To>, const plan_op::Project<From>& n) {
  return {nullptr, clone_projection_items(n.items), n.is_barrier};
}
template <class To, class From>
plan_op::HashJoin<To> shallow(Into<To>, const plan_op::HashJoin<From>&) {
  // A join carries nothing but its two children, so the source is not read here; `copy_tree` fills
  // left and then right by position.
  return {nullptr, nullptr};
}
template <class To, class From>
plan_op::Aggregate<To> shallow(Into<To>, const plan_op::Aggregate<From>& n) {
  return {nullptr, clone_projection_items(n.group_by), clone_aggregations(n.aggregations)};
}
template <class To, class From>
plan_op::Sort<To> shallow(Into<To>, const plan_op::Sort<From>& n) {
  return {nullptr, clone(n.items)};
}
template <class To, class From>
plan_op::Limit<To> shallow(Into<To>, const plan_op::Limit<From>& n) {
  return {nullptr, n.skip, n.count};
}
template <class To, class From>
plan_op::OptionalMatch<To> shallow(Into<To>, const plan_op::OptionalMatch<From>& n) {
  // An absent join filter stays absent in the copy; only a present one is cloned, since
  // `clone_filter_expr` needs a real filter to read.
  std::optional<FilterExpr> join_filter;
  if (n.join_filter) join_filter = clone_filter_expr(*n.join_filter);
  return {nullptr, n.null_vars, std::move(join_filter)};
}
template <class To, class From>
plan_op::Distinct<To> shallow(Into<To>, const plan_op::Distinct<From>& n) {
  return {nullptr, n.keys};
}
template <class To, class From>
plan_op::WritePart<To> shallow(Into<To>, const plan_op::WritePart<From>& n) {
  return {nullptr, clone(n.part)};
}
template <class To, class From>
plan_op::ProcedureCall<To> shallow(Into<To>, const plan_op::ProcedureCall<From>& n) {
  return {nullptr, n.output_vars, n.rows};
}

// The optimizer-only kinds.
using LP = LogicalPlan;
// From here on the overloads take only `Into<LP>`, so copying one of these kinds into an initial
// plan does not compile.
LP::NodeByIdSeek shallow(Into<LP>, const LP::NodeByIdSeek& n) {
  return {n.variable, n.label, clone_expr(n.id_value)};
}
LP::NodeIndexScan shallow(Into<LP>, const LP::NodeIndexScan& n) {
  return {n.variable, n.label, n.property, clone_expr(n.value)};
}
LP::CorrelatedIndexSeek shallow(Into<LP>, const LP::CorrelatedIndexSeek& n) {
  return {nullptr, n.variable, n.label, n.property, clone_expr(n.key)};
}
LP::NodeRangeScan shallow(Into<LP>, const LP::NodeRangeScan& n) {
  return {n.variable,     n.label,          n.property,    clone_expr(n.lo),
          n.lo_inclusive, clone_expr(n.hi), n.hi_inclusive};
}
LP::MultiwayJoin shallow(Into<LP>, const LP::MultiwayJoin& n) {
  return {nullptr,           n.closing_src_var,     n.closing_dst_var,       n.closing_rel_type,
          n.closing_rel_var, n.closing_is_incoming, n.closing_is_undirected, n.closing_unique_rels};
}
LP::ExpandIntersect shallow(Into<LP>, const LP::ExpandIntersect& n) {
  return {nullptr,
          n.src_var,
          n.rel_var,
          n.dst_var,
          n.rel_type,
          n.is_incoming,
          n.unique_rels,
          n.closing_dst_var,
          n.closing_rel_type,
          n.closing_rel_var,
          n.closing_is_incoming,
          n.closing_unique_rels};
}
LP::TriangleCount shallow(Into<LP>, const LP::TriangleCount& n) {
  // The anchor leaf is the last field here, so the null closes the list instead of opening it.
  return {n.rel_types, n.labels, n.output, nullptr};
}
LP::PathCount shallow(Into<LP>, const LP::PathCount& n) {
  // The empty braces hold the place of `vertex_filters`, which is filled below because each inner
  // list has to be cloned on its own.
  LP::PathCount out{n.rel_types, n.labels, {}, n.output, n.distinct_last, nullptr};
  out.vertex_filters.reserve(n.vertex_filters.size());
  // An empty inner list is pushed as well, so positions are kept: three lists with the second one
  // empty give three lists again.
  for (const auto& preds : n.vertex_filters)
    out.vertex_filters.push_back(clone_vertex_preds(preds));
  return out;
}
LP::GroupedDegree shallow(Into<LP>, const LP::GroupedDegree& n) {
  // The null in seventh place is the `counted_leaf` box; the filters before it and the grouping
  // items after it are cloned because they hold expressions.
  return {n.rel_type,
          n.group_is_dst,
          n.group_label,
          n.counted_label,
          n.counted_nonnull_prop,
          clone_vertex_preds(n.counted_filters),
          nullptr,
          n.group_var,
          clone_projection_items(n.group_by),
          n.output,
          n.count_window,
          n.counted_distinct};
}
LP::VectorTopK shallow(Into<LP>, const LP::VectorTopK& n) {
  return {n.variable, n.label, clone_expr(n.query), n.k, clone_property_filters(n.prop_filters)};
}
LP::OptionalDegree shallow(Into<LP>, const LP::OptionalDegree& n) {
  return {nullptr, n.src_var, n.rel_type, n.is_incoming, n.far_labels, n.output};
}

template <class To, class From>
typename To::Node shallow_node(const From& plan) {
  // The overload is chosen by the payload's type. The lambda names `To::Node` as its result
  // because `std::visit` needs one return type, while each overload returns a different struct. A
  // kind without an overload stops the build.
  return std::visit([](const auto& op) -> typename To::Node { return shallow(Into<To>{}, op); },
                    plan.node);
}

// Copies `source` into a new tree of `To`, operator by operator.
template <class To, class From>
std::unique_ptr<To> copy_tree(const From& source) {
  // The root owns everything built so far, so if a clone throws halfway, the partial copy is
  // released with it.
  std::unique_ptr<To> root;
  // Each entry pairs a source operator with the address of the empty box its copy goes into; the
  // first box is the root itself.
  std::vector<std::pair<const From*, std::unique_ptr<To>*>> work{{&source, &root}};
  std::vector<std::unique_ptr<To>*> slots;
  while (!work.empty()) {
    // The pair is copied out before the pop, which destroys the entry.
    auto [from, slot] = work.back();
    work.pop_back();
    *slot = std::make_unique<To>(shallow_node<To>(*from));
    slots.clear();
    // The boxes are collected only once the new operator sits in its slot. From then on it stays
    // in place on the heap, so these addresses remain valid while they wait in the work list.
    plan_walk::for_each_child(**slot, [&](std::unique_ptr<To>& c) { slots.push_back(&c); });
    size_t i = 0;
    // Source and copy are the same kind of operator and are walked in the same field order, so
    // child i belongs in `slots[i]`. The index also moves past a null child: for a join with no
    // left side, the right one still goes to `slots[1]`. Entries come off the back, so the right
    // subtree is copied first, which is harmless because each entry carries its own box.
    plan_walk::for_each_child(*from, [&](const std::unique_ptr<From>& c) {
      if (c) work.emplace_back(c.get(), slots[i]);
      ++i;
    });
  }
  return root;
}

}  // namespace

PlanPtr convert_initial_plan(const InitialPlan& plan) {
  return copy_tree<LogicalPlan>(plan);
}

PlanPtr clone_logical_plan(const LogicalPlan& plan) {
  return copy_tree<LogicalPlan>(plan);
}

// This compiles because every kind an initial plan can hold has a shared overload.
InitialPlanPtr clone_initial_plan(const InitialPlan& plan) {
  return copy_tree<InitialPlan>(plan);
}

ProjectionItem clone_projection_item(const ProjectionItem& item) {
  return ProjectionItem{clone_expr(item.expression), item.alias};
}

std::vector<ProjectionItem> clone_projection_items(const std::vector<ProjectionItem>& items) {
  std::vector<ProjectionItem> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(clone_projection_item(item));
  return out;
}

std::vector<AggregationItem> clone_aggregations(const std::vector<AggregationItem>& items) {
  std::vector<AggregationItem> out;
  out.reserve(items.size());
  for (const auto& a : items)
    out.push_back(AggregationItem{clone_aggregate_function(a.function), clone_expr(a.argument),
                                  a.output_name});
  return out;
}

FilterExpr clone_filter_expr(const FilterExpr& f) {
  // The result starts out default-made and is filled field by field, so a new field of
  // `FilterExpr` needs its own line here or copies lose it.
  FilterExpr out;
  out.kind = f.kind;
  out.left = clone_expr(f.left);
  out.right = clone_expr(f.right);
  out.variable = f.variable;
  out.label = f.label;
  return out;
}

std::vector<VertexPred> clone_vertex_preds(const std::vector<VertexPred>& preds) {
  std::vector<VertexPred> out;
  out.reserve(preds.size());
  // Order and duplicates are kept; only the value needs a deep copy.
  for (const auto& p : preds) out.push_back(VertexPred{p.property, p.cmp, clone_expr(p.value)});
  return out;
}

std::vector<PropertyFilter> clone_property_filters(const std::vector<PropertyFilter>& filters) {
  std::vector<PropertyFilter> out;
  out.reserve(filters.size());
  for (const auto& f : filters) out.push_back(PropertyFilter{f.property, clone_expr(f.value)});
  return out;
}

}  // namespace dadavid::cypher
