// The template body of `for_each_own_binding`; included by plan_variables.h.
#pragma once

#include <type_traits>
#include <variant>

namespace dadavid::cypher::plan_bindings {

// The variables of the patterns a CREATE or MERGE clause writes.
void write_part_bindings(const Clause& part, std::vector<std::string>& out);

}  // namespace dadavid::cypher::plan_bindings

namespace dadavid::cypher {

// Picks the branch by the operator's node type at compile time and hands `f` the names held in
// that node. It never descends into inputs, and an operator without a branch, such as `Filter`,
// yields nothing. Names are not made unique here: a caller that needs each one once filters them
// itself, as `plan_output_variables` does.
template <class F>
void for_each_own_binding(const LogicalPlan& plan, F&& f) {
  using LP = LogicalPlan;
  auto items = [&](const std::vector<ProjectionItem>& list) {
    for (const ProjectionItem& item : list) {
      if (item.alias) {
        f(std::string_view(*item.alias));
      } else {
        // The name may be text built just now, so the view points into this local and dies with
        // the iteration; `f` must copy what it keeps.
        const std::string name = projection_item_name(item);
        f(std::string_view(name));
      }
    }
  };
  // An empty string in a name field means that nothing is bound, so it is dropped instead of being
  // reported as a variable.
  auto name = [&](const std::string& n) {
    if (!n.empty()) f(std::string_view(n));
  };
  std::visit(
      [&](const auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::LabelScan> || std::is_same_v<N, LP::NodeByIdSeek> ||
                      std::is_same_v<N, LP::NodeIndexScan> ||
                      std::is_same_v<N, LP::NodeRangeScan> || std::is_same_v<N, LP::VectorTopK> ||
                      std::is_same_v<N, LP::Unwind> || std::is_same_v<N, LP::CorrelatedIndexSeek>) {
          name(op.variable);
        } else if constexpr (std::is_same_v<N, LP::TriangleCount> ||
                             std::is_same_v<N, LP::PathCount> ||
                             std::is_same_v<N, LP::OptionalDegree>) {
          name(op.output);
        } else if constexpr (std::is_same_v<N, LP::GroupedDegree>) {
          items(op.group_by);
          name(op.output);
        } else if constexpr (std::is_same_v<N, LP::Expand>) {
          name(op.rel_var);  // empty once pruned
          name(op.dst_var);
        } else if constexpr (std::is_same_v<N, LP::Project>) {
          // `WITH a AS x, b` yields x, then b.
          items(op.items);
        } else if constexpr (std::is_same_v<N, LP::Aggregate>) {
          items(op.group_by);
          for (const AggregationItem& a : op.aggregations) name(a.output_name);
        } else if constexpr (std::is_same_v<N, LP::OptionalMatch>) {
          for (const std::string& v : op.null_vars) name(v);
        } else if constexpr (std::is_same_v<N, LP::ProcedureCall>) {
          for (const std::string& v : op.output_vars) name(v);
        } else if constexpr (std::is_same_v<N, LP::WritePart>) {
          // Owns the collected names while `f` is given views of them.
          std::vector<std::string> written;
          plan_bindings::write_part_bindings(op.part, written);
          for (const std::string& v : written) name(v);
        } else if constexpr (std::is_same_v<N, LP::MultiwayJoin>) {
          name(op.closing_rel_var);
        } else if constexpr (std::is_same_v<N, LP::ExpandIntersect>) {
          // Unlike `Expand`, this also yields the source: with source a, an empty relationship
          // name, target b and closing relationship r, `f` gets a, b, r.
          name(op.src_var);
          name(op.rel_var);
          name(op.dst_var);
          name(op.closing_rel_var);
        }
      },
      plan.node);
}

}  // namespace dadavid::cypher
