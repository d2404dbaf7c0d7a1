// The debug form of plan operators, their predicates and their records. A
// child plan renders in place, so a node's rendering holds its subtree.
#include <array>
#include <string>

#include "cypher/plan/explain/debug_parts.h"
#include "cypher/plan/explain/debug_render.h"

namespace dadavid::cypher::debug_form {
namespace {

using LP = LogicalPlan;

// Builds the one-line debug text of a logical plan, with an `op` overload per operator type and
// `render` overloads for the values held inside operators. The outer debug_render functions are
// the way in: they call render, which visits the plan's variant and lands in the matching op. A
// child plan held in a field comes back through the PlanPtr overload, so the recursion follows the
// tree. All of them append to the one string passed by reference and share no other state. The two
// name tables are indexed by the numeric value of an enum, so their order has to follow the
// enumerators.
constexpr std::array<std::string_view, 8> kFilterNames = {"Eq", "Ne", "Lt",       "Gt",
                                                          "Le", "Ge", "HasLabel", "Expr"};
constexpr std::array<std::string_view, 5> kVertexCmpNames = {"Eq", "Lt", "Le", "Gt", "Ge"};

void op(std::string& out, const LP::SingleRow&) {
  out += "SingleRow";
}
void op(std::string& out, const LP::Unwind& n) {
  Record(out, "Unwind").field("input", n.input).field("expr", n.expr).field("variable", n.variable);
}
void op(std::string& out, const LP::LabelScan& n) {
  Record(out, "LabelScan").field("variable", n.variable).field("label", n.label);
}
void op(std::string& out, const LP::NodeByIdSeek& n) {
  Record(out, "NodeByIdSeek")
      .field("variable", n.variable)
      .field("label", n.label)
      .field("id_value", n.id_value);
}
void op(std::string& out, const LP::NodeIndexScan& n) {
  Record(out, "NodeIndexScan")
      .field("variable", n.variable)
      .field("label", n.label)
      .field("property", n.property)
      .field("value", n.value);
}
void op(std::string& out, const LP::CorrelatedIndexSeek& n) {
  Record(out, "CorrelatedIndexSeek")
      .field("input", n.input)
      .field("variable", n.variable)
      .field("label", n.label)
      .field("property", n.property)
      .field("key", n.key);
}
void op(std::string& out, const LP::NodeRangeScan& n) {
  // Both inclusive flags are written even when their bound is missing. A scan with only a lower
  // bound therefore still shows `hi: None` followed by a hi_inclusive value, which has no meaning
  // without the bound.
  Record(out, "NodeRangeScan")
      .field("variable", n.variable)
      .field("label", n.label)
      .field("property", n.property)
      .optional("lo", n.lo)
      .field("lo_inclusive", n.lo_inclusive)
      .optional("hi", n.hi)
      .field("hi_inclusive", n.hi_inclusive);
}
void op(std::string& out, const LP::Expand& n) {
  Record(out, "Expand")
      .field("input", n.input)
      .field("src_var", n.src_var)
      .field("rel_var", n.rel_var)
      .field("dst_var", n.dst_var)
      .field("rel_type", n.rel_type)
      .field("is_incoming", n.is_incoming)
      .field("is_undirected", n.is_undirected)
      .field("min_hops", n.min_hops)
      .field("max_hops", n.max_hops)
      .field("unique_rels", n.unique_rels)
      .field("needs_path", n.needs_path)
      .field("is_var_length", n.is_var_length);
  // These two flags are not record fields. The Record above is a temporary that ends with its
  // statement, so the words land after the closing brace, as in `Expand { ... } reachable_only
  // reversed_walk`. An unset flag adds nothing, so a plain expansion ends at its brace.
  if (n.reachable_only) out += " reachable_only";
  if (n.reversed_walk) out += " reversed_walk";
}
void op(std::string& out, const LP::Filter& n) {
  Record(out, "Filter").field("input", n.input).field("expression", n.expression);
}
void op(std::string& out, const LP::Project& n) {
  Record(out, "Project")
      .field("input", n.input)
      .field("items", n.items)
      .field("is_barrier", n.is_barrier);
}
void op(std::string& out, const LP::HashJoin& n) {
  Record(out, "HashJoin").field("left", n.left).field("right", n.right);
}
void op(std::string& out, const LP::Aggregate& n) {
  Record(out, "Aggregate")
      .field("input", n.input)
      .field("group_by", n.group_by)
      .field("aggregations", n.aggregations);
}
void op(std::string& out, const LP::Sort& n) {
  Record(out, "Sort").field("input", n.input).field("items", n.items);
}
void op(std::string& out, const LP::Limit& n) {
  Record(out, "Limit").field("input", n.input).field("skip", n.skip).field("count", n.count);
}
void op(std::string& out, const LP::OptionalMatch& n) {
  Record(out, "OptionalMatch")
      .field("input", n.input)
      .field("null_vars", n.null_vars)
      .field("join_filter", n.join_filter);
}
void op(std::string& out, const LP::Distinct& n) {
  Record(out, "Distinct").field("input", n.input).field("keys", n.keys);
}
void op(std::string& out, const LP::WritePart& n) {
  Record(out, "WritePart").field("input", n.input).field("part", n.part);
}
// The rows sit behind something that can be empty, and an empty one is rendered as an empty list.
// Missing rows and a present list of no rows therefore look the same here. The conditional yields
// a new vector, so rows that are present are copied for the length of the statement.
void op(std::string& out, const LP::ProcedureCall& n) {
  Record(out, "ProcedureCall")
      .field("input", n.input)
      .field("output_vars", n.output_vars)
      .field("rows", n.rows ? *n.rows : std::vector<ValueRow>{});
}
void op(std::string& out, const LP::MultiwayJoin& n) {
  Record(out, "MultiwayJoin")
      .field("input", n.input)
      .field("closing_src_var", n.closing_src_var)
      .field("closing_dst_var", n.closing_dst_var)
      .field("closing_rel_type", n.closing_rel_type)
      .field("closing_rel_var", n.closing_rel_var)
      .field("closing_is_incoming", n.closing_is_incoming)
      .field("closing_is_undirected", n.closing_is_undirected)
      .field("closing_unique_rels", n.closing_unique_rels);
}
void op(std::string& out, const LP::ExpandIntersect& n) {
  Record(out, "ExpandIntersect")
      .field("input", n.input)
      .field("src_var", n.src_var)
      .field("rel_var", n.rel_var)
      .field("dst_var", n.dst_var)
      .field("rel_type", n.rel_type)
      .field("is_incoming", n.is_incoming)
      .field("unique_rels", n.unique_rels)
      .field("closing_dst_var", n.closing_dst_var)
      .field("closing_rel_type", n.closing_rel_type)
      .field("closing_rel_var", n.closing_rel_var)
      .field("closing_is_incoming", n.closing_is_incoming)
      .field("closing_unique_rels", n.closing_unique_rels);
}
void op(std::string& out, const LP::TriangleCount& n) {
  // The three optional texts render as a list of exactly three.
  const std::vector<OptionalText> rel_types(n.rel_types.begin(), n.rel_types.end());
  const std::vector<OptionalText> labels(n.labels.begin(), n.labels.end());
  Record(out, "TriangleCount")
      .field("rel_types", rel_types)
      .field("labels", labels)
      .field("output", n.output)
      .optional("anchor_leaf", n.anchor_leaf);
}
void op(std::string& out, const LP::PathCount& n) {
  Record(out, "PathCount")
      .field("rel_types", n.rel_types)
      .field("labels", n.labels)
      .field("vertex_filters", n.vertex_filters)
      .field("output", n.output)
      .field("distinct_last", n.distinct_last)
      .optional("anchor_leaf", n.anchor_leaf);
}
// counted_leaf is a plan pointer that may be null, so it goes through `optional` and not `field`:
// its absence has to be visible as None.
void op(std::string& out, const LP::GroupedDegree& n) {
  Record(out, "GroupedDegree")
      .field("rel_type", n.rel_type)
      .field("group_is_dst", n.group_is_dst)
      .field("group_label", n.group_label)
      .field("counted_label", n.counted_label)
      .field("counted_nonnull_prop", n.counted_nonnull_prop)
      .field("counted_filters", n.counted_filters)
      .optional("counted_leaf", n.counted_leaf)
      .field("group_var", n.group_var)
      .field("group_by", n.group_by)
      .field("output", n.output)
      .field("count_window", n.count_window)
      .field("counted_distinct", n.counted_distinct);
}
void op(std::string& out, const LP::VectorTopK& n) {
  Record(out, "VectorTopK")
      .field("variable", n.variable)
      .field("label", n.label)
      .field("query", n.query)
      .field("k", n.k)
      .field("prop_filters", n.prop_filters);
}
void op(std::string& out, const LP::OptionalDegree& n) {
  Record(out, "OptionalDegree")
      .field("input", n.input)
      .field("src_var", n.src_var)
      .field("rel_type", n.rel_type)
      .field("is_incoming", n.is_incoming)
      .field("far_labels", n.far_labels)
      .field("output", n.output);
}

}  // namespace

// The generic lambda leaves the choice of `op` to overload resolution. A new operator type in the
// variant needs its own op overload above, or this visit does not compile.
void render(std::string& out, const LogicalPlan& p) {
  std::visit([&](const auto& n) { op(out, n); }, p.node);
}

// A null child writes nothing at all, not even None. Where a missing plan must be visible in the
// text, render_optional is the one to use.
void render(std::string& out, const PlanPtr& p) {
  if (p) render(out, *p);
}

// The form for a plan pointer whose absence carries meaning. A null pointer gives `None`, and a
// pointer to a SingleRow gives `Some(SingleRow)`.
void render_optional(std::string& out, const PlanPtr& p) {
  if (!p) {
    out += "None";
    return;
  }
  out += "Some(";
  render(out, *p);
  out += ')';
}

// The kind decides which members of the filter are read: variable and label for HasLabel, left
// alone for Expr, left and right for the six comparisons. Members that the kind does not use are
// left out of the text.
void render(std::string& out, const FilterExpr& f) {
  // The lookup is unchecked, so the kind must be one of the eight that kFilterNames lists, in that
  // order. With Gt the index is 3 and the name is "Gt".
  const std::string_view name = kFilterNames[static_cast<size_t>(f.kind)];
  switch (f.kind) {
    case FilterKind::HasLabel:
      return tuple(out, name, f.variable, f.label);
    case FilterKind::Expr:
      return tuple(out, name, f.left);
    default:
      return tuple(out, name, f.left, f.right);
  }
}

// The parts are passed without field names, so their order is all that tells them apart in the
// text. Swapping the arguments would change what a plan comparison sees without any name to show
// it.
void render(std::string& out, const ProjectionItem& item) {
  group(out, item.expression, item.alias);
}

// The function comes first, then its argument, then the output name. As with projection items,
// only the position identifies each part.
void render(std::string& out, const AggregationItem& item) {
  group(out, item.function, item.argument, item.output_name);
}

void render(std::string& out, const PropertyFilter& f) {
  group(out, f.property, f.value);
}

void render(std::string& out, const VertexPred& v) {
  Record(out, "VertexPred")
      .field("property", v.property)
      .field("cmp", v.cmp)
      .field("value", v.value);
}

// Writes the bare name, without quotes or a record around it, so a VertexPred shows for example
// `cmp: Ge`. The index is unchecked and relies on the order Eq, Lt, Le, Gt, Ge, which differs from
// the order in kFilterNames.
void render(std::string& out, VertexCmp c) {
  out += kVertexCmpNames[static_cast<size_t>(c)];
}

void render(std::string& out, const CountWindow& w) {
  Record(out, "CountWindow").field("bound", w.bound).field("descending", w.descending);
}

}  // namespace dadavid::cypher::debug_form

namespace dadavid::cypher {

// The public name for the overloads in debug_form. It appends to `out` and does not clear it,
// which lets a caller put its own text in front, as eval_leaf_message does.
void debug_render(std::string& out, const LogicalPlan& plan) {
  debug_form::render(out, plan);
}

void debug_render(std::string& out, const FilterExpr& f) {
  debug_form::render(out, f);
}

std::string eval_leaf_message(const LogicalPlan& plan) {
  std::string out = "eval_leaf called on non-leaf operator: ";
  debug_render(out, plan);
  return out;
}

}  // namespace dadavid::cypher
