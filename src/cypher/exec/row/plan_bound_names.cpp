// The names the rows of a plan carry, for the join's key choice.
#include "cypher/exec/row/projection.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// An empty key marks a bare variable: n gives "n", n.age gives "n.age". Other expressions have no
// such name.
std::optional<std::string> variable_or_property(const Expr& e) {
  const auto* p = e.get_if<Expr::Prop>();
  if (!p) return std::nullopt;
  return p->key.empty() ? p->variable : p->variable + "." + p->key;
}

// A Project item's name; the placeholders keep unaliased computed items from
// matching a variable.
std::string project_item_name(const ProjectionItem& item) {
  const Expr& e = *item.expression;
  switch (e.kind()) {
    case ExprKind::Prop:
    case ExprKind::Literal:
    case ExprKind::Param:
      return projection_column_name(e, item.alias);
    default:
      break;
  }
  // count(*) AS c is named "c", and without the alias "count(*)". Several unaliased computed items
  // all become "expr", which a set holds once.
  if (item.alias) return *item.alias;
  if (e.kind() == ExprKind::CountStar) return "count(*)";
  if (e.kind() == ExprKind::Agg) return "agg";
  return "expr";
}

// Adds the names of grouping keys. An alias replaces the original name, so n.age AS a adds "a" and
// not "n.age". An unaliased computed key adds nothing here, while project_item_name would give it
// a placeholder.
void insert_group_names(const std::vector<ProjectionItem>& items, BoundNameSet& out) {
  for (const ProjectionItem& item : items) {
    if (item.alias) {
      out.insert(*item.alias);
    } else if (auto v = variable_or_property(*item.expression)) {
      out.insert(std::move(*v));
    }
  }
}

// Unnamed nodes and relationships are skipped: (a)-[:T]->(b) adds only "a" and "b".
void insert_pattern_names(const Pattern& p, BoundNameSet& out) {
  if (p.node.variable) out.insert(*p.node.variable);
  for (const RelationshipStep& step : p.rels) {
    if (step.relationship.variable) out.insert(*step.relationship.variable);
    if (step.node.variable) out.insert(*step.node.variable);
  }
}

}  // namespace

// Walks the plan downwards and adds each operator's names to the set, which is never cleared, so a
// caller may gather several plans into one. Names from an input stay in the set unless a barrier
// Project without a star cuts them off by not descending. A new operator that binds names needs a
// branch here, otherwise only its input's names are found.
void collect_plan_bound_names(const LogicalPlan& plan, BoundNameSet& out) {
  std::visit(
      [&](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, LP::HashJoin>) {
          // The joined row carries both sides, and the join adds no name of its own.
          collect_plan_bound_names(*op.left, out);
          collect_plan_bound_names(*op.right, out);
          return;
        } else if constexpr (std::is_same_v<Op, LP::Project>) {
          // A star barrier (WITH *) keeps every name of its input.
          if (!op.is_barrier || is_star_projection(op.items))
            collect_plan_bound_names(*op.input, out);
          // A projection that is no barrier adds to its input's names, because project_rows clears
          // a row only for a barrier: RETURN n.age AS a over rows holding n leaves both "n" and
          // "a".
          for (const ProjectionItem& item : op.items) out.insert(project_item_name(item));
          return;
        } else {
          // Checked at compile time for each operator type, so leaves without an input member
          // compile too. The null test below covers operators whose input may be absent.
          if constexpr (requires { op.input; }) {
            if (op.input) collect_plan_bound_names(*op.input, out);
          }
          if constexpr (std::is_same_v<Op, LP::Unwind> || std::is_same_v<Op, LP::LabelScan> ||
                        std::is_same_v<Op, LP::NodeByIdSeek> ||
                        std::is_same_v<Op, LP::NodeIndexScan> ||
                        std::is_same_v<Op, LP::NodeRangeScan> ||
                        std::is_same_v<Op, LP::VectorTopK> ||
                        std::is_same_v<Op, LP::CorrelatedIndexSeek>) {
            out.insert(op.variable);
          } else if constexpr (std::is_same_v<Op, LP::Expand>) {
            // An empty relationship name means the relationship is not bound, and must not enter
            // the set as a name.
            if (!op.rel_var.empty()) out.insert(op.rel_var);
            out.insert(op.dst_var);
          } else if constexpr (std::is_same_v<Op, LP::Aggregate>) {
            for (const AggregationItem& a : op.aggregations) out.insert(a.output_name);
            insert_group_names(op.group_by, out);
          } else if constexpr (std::is_same_v<Op, LP::OptionalMatch>) {
            out.insert(op.null_vars.begin(), op.null_vars.end());
          } else if constexpr (std::is_same_v<Op, LP::WritePart>) {
            // Of the write clauses, CREATE and MERGE add the variables of their patterns; the
            // others add nothing beyond their input's names.
            if (const auto* c = std::get_if<Clause::Create>(&op.part.node)) {
              for (const Pattern& p : c->patterns) insert_pattern_names(p, out);
            } else if (const auto* m = std::get_if<Clause::Merge>(&op.part.node)) {
              for (const MergeStatement& ms : m->merges) insert_pattern_names(ms.pattern, out);
            }
          } else if constexpr (std::is_same_v<Op, LP::ProcedureCall>) {
            out.insert(op.output_vars.begin(), op.output_vars.end());
          } else if constexpr (std::is_same_v<Op, LP::MultiwayJoin>) {
            out.insert(op.closing_rel_var);
          } else if constexpr (std::is_same_v<Op, LP::ExpandIntersect>) {
            out.insert(op.rel_var);
            out.insert(op.dst_var);
            out.insert(op.closing_rel_var);
          } else if constexpr (std::is_same_v<Op, LP::TriangleCount> ||
                               std::is_same_v<Op, LP::PathCount> ||
                               std::is_same_v<Op, LP::OptionalDegree>) {
            out.insert(op.output);
          } else if constexpr (std::is_same_v<Op, LP::GroupedDegree>) {
            out.insert(op.output);
            insert_group_names(op.group_by, out);
          }
        }
      },
      plan.node);
}

}  // namespace dadavid::cypher
