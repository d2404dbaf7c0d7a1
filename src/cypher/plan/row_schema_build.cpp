// The schema walk, bottom-up with a work list: a plan's depth is its
// statement's, and deep statements may reach here on any thread.
#include "cypher/plan/row_schema_build.h"

#include <string>
#include <vector>

#include "cypher/plan/initial/pattern_plan.h"
#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Every name except a path slot's passes through here with its text unchanged, so this one test
// covers all operators.
void register_name(RowSchema& schema, const std::string& name) {
  // A relationship variable the optimizer dropped is empty: not bound.
  if (!name.empty()) register_row_variable(schema, name);
}

// Alias, else the variable of a bare reference, else nothing: an unaliased
// expression's column is an extra entry of the row.
void register_items(RowSchema& schema, const std::vector<ProjectionItem>& items) {
  for (const ProjectionItem& item : items) {
    if (item.alias) {
      register_name(schema, *item.alias);
    } else if (const std::string* v = bare_variable_name(*item.expression)) {
      register_name(schema, *v);
    }
  }
}

// A part that is neither a CREATE nor a MERGE registers nothing here.
void register_write_part(RowSchema& schema, const Clause& part) {
  if (const auto* c = std::get_if<Clause::Create>(&part.node)) {
    for (const Pattern& p : c->patterns) register_pattern_variables(schema, p);
  } else if (const auto* m = std::get_if<Clause::Merge>(&part.node)) {
    for (const MergeStatement& ms : m->merges) register_pattern_variables(schema, ms.pattern);
  }
}

// The branch is chosen at compile time from the operator's type. A type that matches none, such as
// `Filter`, adds no name of its own, and the names below it come from its inputs. A new operator
// that binds a name needs a branch here, or the name gets no slot; nothing fails to compile
// without one.
void register_own_names(RowSchema& schema, const LogicalPlan& plan) {
  std::visit(
      [&](const auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::LabelScan> || std::is_same_v<N, LP::NodeByIdSeek> ||
                      std::is_same_v<N, LP::NodeIndexScan> ||
                      std::is_same_v<N, LP::NodeRangeScan> || std::is_same_v<N, LP::VectorTopK> ||
                      std::is_same_v<N, LP::Unwind> || std::is_same_v<N, LP::CorrelatedIndexSeek>) {
          register_name(schema, op.variable);
        } else if constexpr (std::is_same_v<N, LP::TriangleCount> ||
                             std::is_same_v<N, LP::PathCount> ||
                             std::is_same_v<N, LP::OptionalDegree>) {
          register_name(schema, op.output);
        } else if constexpr (std::is_same_v<N, LP::GroupedDegree>) {
          register_items(schema, op.group_by);
          register_name(schema, op.output);
        } else if constexpr (std::is_same_v<N, LP::Expand>) {
          register_name(schema, op.src_var);
          register_name(schema, op.rel_var);
          register_name(schema, op.dst_var);
          // Both ends get a path slot of their own beside the variable's: with a source a and a
          // target b, the prefix is put before a and before b. The prefix is joined on before the
          // empty-name test, so that test does not catch an empty variable here.
          if (op.needs_path) {
            register_name(schema, std::string(kPathPrefix) + op.src_var);
            register_name(schema, std::string(kPathPrefix) + op.dst_var);
          }
        } else if constexpr (std::is_same_v<N, LP::Project>) {
          // Registering only adds names. Those of the operators below a projection keep their
          // slots even when the projection does not pass them on.
          register_items(schema, op.items);
        } else if constexpr (std::is_same_v<N, LP::Aggregate>) {
          register_items(schema, op.group_by);
          for (const AggregationItem& a : op.aggregations) register_name(schema, a.output_name);
        } else if constexpr (std::is_same_v<N, LP::OptionalMatch>) {
          for (const std::string& v : op.null_vars) register_name(schema, v);
        } else if constexpr (std::is_same_v<N, LP::ProcedureCall>) {
          for (const std::string& v : op.output_vars) register_name(schema, v);
        } else if constexpr (std::is_same_v<N, LP::WritePart>) {
          register_write_part(schema, op.part);
        } else if constexpr (std::is_same_v<N, LP::MultiwayJoin>) {
          register_name(schema, op.closing_rel_var);
        } else if constexpr (std::is_same_v<N, LP::ExpandIntersect>) {
          register_name(schema, op.src_var);
          register_name(schema, op.rel_var);
          register_name(schema, op.dst_var);
          register_name(schema, op.closing_rel_var);
        }
      },
      plan.node);
}

}  // namespace

void build_row_schema(RowSchema& schema, const LogicalPlan& plan) {
  // Post-order: an operator is registered after all of its inputs.
  struct Frame {
    // The plan is borrowed, and each operator is seen twice: first to push its inputs, then, with
    // `expanded` set, to register its names.
    const LogicalPlan* plan;
    bool expanded;
  };
  std::vector<Frame> stack{{&plan, false}};
  std::vector<const LogicalPlan*> children;
  while (!stack.empty()) {
    if (stack.back().expanded) {
      // The pointer is copied out first, since the frame is gone after the pop.
      const LogicalPlan* done = stack.back().plan;
      stack.pop_back();
      register_own_names(schema, *done);
      continue;
    }
    // Marked before the inputs are pushed, because afterwards `back()` is an input's frame and no
    // longer this one.
    stack.back().expanded = true;
    children.clear();
    std::visit(
        [&](const auto& op) {
          // An operator with an `input` is followed only through that member; `left` and `right`
          // are tried when there is none. A leaf has neither and pushes nothing, so its frame
          // comes up again at once and is registered.
          if constexpr (requires { op.input; }) {
            children.push_back(op.input.get());
          } else if constexpr (requires { op.left; }) {
            children.push_back(op.left.get());
            children.push_back(op.right.get());
          }
        },
        stack.back().plan->node);
    // Pushed in reverse so that the first input ends on top of the stack. For a join of scans a
    // and b, b is pushed before a, so a is registered first, then b, then the join itself.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
}

void register_pattern_variables(RowSchema& schema, const Pattern& pattern) {
  if (pattern.node.variable) register_name(schema, *pattern.node.variable);
  for (const RelationshipStep& s : pattern.rels) {
    if (s.relationship.variable) register_name(schema, *s.relationship.variable);
    if (s.node.variable) register_name(schema, *s.node.variable);
  }
  // The test for steps comes before `back()`, which must not be called on an empty vector. p =
  // (a)-[r]->(b) registers a, r, b and the path slot of b; p = (a) registers a alone.
  if (pattern.path_variable && !pattern.rels.empty() && pattern.rels.back().node.variable)
    register_name(schema, std::string(kPathPrefix) + *pattern.rels.back().node.variable);
}

}  // namespace dadavid::cypher
