// The EXPLAIN tree, operator by operator.
#include "cypher/plan/explain/explain_text.h"

#include <array>
#include <string_view>

#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/optimize/row_pipeline_switch.h"
#include "cypher/plan/text/expr_text.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Writes the EXPLAIN tree of a logical plan, and runs the optimizer on the plan to be shown.
// fmt_plan_tree hands a string to append_tree, which indents, lets the Line visitor append one
// operator's text, ends the line and then descends into the inputs. Line and the small helpers
// above it all append to that same string, and none of them writes a line break. Expressions go
// through fmt_explain_expr, which calls itself again for the argument of an aggregate. The text
// tables are indexed by the numeric value of their enum, so their order must follow the
// enumerators.
constexpr std::array<std::string_view, 10> kAggregateNames = {
    "count",          "sum", "avg", "min", "max", "collect", "stDev", "stDevP", "percentileDisc",
    "percentileCont",
};
constexpr std::array<std::string_view, 6> kComparisonTexts = {" = ", " <> ", " < ",
                                                              " > ", " <= ", " >= "};
constexpr std::array<std::string_view, 5> kVertexCmpTexts = {"=", "<", "<=", ">", ">="};

// A null pointer gives the same word as an expression kind that has no text of its own, so the
// line keeps its shape either way.
void expr(std::string& out, const ExprPtr& e) {
  out += e ? fmt_explain_expr(*e) : "expr";
}

void label_or_star(std::string& out, const OptionalText& label) {
  out += label ? *label : "*";
}

// Appends the items of a list with ", " between them. `each` writes its item straight to the
// output and returns nothing, so the separator has to be written before the call. An empty list
// leaves the output as it was.
template <class List, class F>
void joined(std::string& out, const List& list, F&& each) {
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += ", ";
    first = false;
    each(item);
  }
}

void names(std::string& out, const std::vector<std::string>& list) {
  joined(out, list, [&](const std::string& n) { out += n; });
}

// An incoming hop reads right to left; an undirected one like an outgoing.
std::string_view left_arrow(bool incoming) {
  return incoming ? "<-" : "-";
}
std::string_view right_arrow(bool incoming) {
  return incoming ? "-" : "->";
}

// "[r:T" of a relationship; the bracket stays open for a hop range.
void open_rel(std::string& out, std::string_view var, const OptionalText& type) {
  out += '[';
  out += var;
  out += ':';
  label_or_star(out, type);
}

// One hop to `dst`, as "<-[r:T]-b" or "-[r:T]->b".
void hop(std::string& out, bool incoming, std::string_view rel_var, const OptionalText& rel_type,
         std::string_view dst) {
  out += left_arrow(incoming);
  open_rel(out, rel_var, rel_type);
  out += ']';
  out += right_arrow(incoming);
  out += dst;
}

// Writes the hop range inside the open bracket. A plain single hop writes nothing, while a
// variable-length one of exactly one hop gives `*1`. Bounds 2 and 2 give `*2`, and 1 and 3 give
// `*1..3`.
void hops(std::string& out, const LP::Expand& e) {
  if (e.min_hops == 1 && e.max_hops == 1 && !e.is_var_length) return;
  out += '*';
  out += std::to_string(e.min_hops);
  // The unbounded marker is tested before the bounds are compared, since otherwise its raw number
  // would be printed. A minimum of 2 without an upper bound gives `*2..`.
  if (e.max_hops == kUnbounded) {
    out += "..";
  } else if (e.max_hops != e.min_hops) {
    out += "..";
    out += std::to_string(e.max_hops);
  }
}

// kComparisonTexts has entries for the six comparisons only, so HasLabel and Expr have to be dealt
// with before the table is read. A new kind that is not a comparison needs its own branch here, or
// its index runs past the end of the table.
void predicate(std::string& out, const FilterExpr& f) {
  if (f.kind == FilterKind::HasLabel) {
    out += f.variable;
    out += ':';
    out += f.label;
  } else if (f.kind == FilterKind::Expr) {
    expr(out, f.left);
  } else {
    expr(out, f.left);
    out += kComparisonTexts[static_cast<size_t>(f.kind)];
    expr(out, f.right);
  }
}

// Project passes true for with_alias. The grouping lists of Aggregate and GroupedDegree pass false
// and show the expressions alone, even where an item has an alias.
void items(std::string& out, const std::vector<ProjectionItem>& list, bool with_alias) {
  joined(out, list, [&](const ProjectionItem& item) {
    expr(out, item.expression);
    if (with_alias && item.alias) {
      out += " AS ";
      out += *item.alias;
    }
  });
}

// A clause of any other kind falls back to the general word, and its line then reads
// `WritePart(WritePart)`.
std::string_view write_part_name(const Clause& c) {
  switch (c.kind()) {
    case ClauseKind::Create:
      return "Create";
    case ClauseKind::Merge:
      return "Merge";
    case ClauseKind::Set:
      return "Set";
    case ClauseKind::Delete:
      return "Delete";
    default:
      return "WritePart";
  }
}

// Writes nothing for a missing label, where label_or_star would write "*". It serves the pattern
// vertices, so one without a label reads `(a)` and not `(a:*)`.
void optional_label(std::string& out, const OptionalText& label) {
  if (!label) return;
  out += ':';
  out += *label;
}

// The visitor that writes one operator's line, without indentation, line break or children. It
// holds a reference to the caller's string, so the string must outlive it, and visiting a second
// node with the same object continues the same line. Every operator type in the variant needs an
// overload here for the visit to compile.
struct Line {
  std::string& out;

  void operator()(const LP::SingleRow&) { out += "SingleRow"; }
  void operator()(const LP::Unwind& n) {
    out += "Unwind ";
    expr(out, n.expr);
    out += " AS ";
    out += n.variable;
  }
  void operator()(const LP::LabelScan& n) {
    out += "LabelScan ";
    out += n.variable;
    out += ':';
    label_or_star(out, n.label);
  }
  void operator()(const LP::NodeByIdSeek& n) {
    out += "NodeByIdSeek ";
    out += n.variable;
    out += ':';
    label_or_star(out, n.label);
    out += " id=";
    expr(out, n.id_value);
  }
  void operator()(const LP::NodeIndexScan& n) {
    out += "NodeIndexScan ";
    out += n.variable + ":" + n.label + "." + n.property + " = ";
    expr(out, n.value);
  }
  void operator()(const LP::CorrelatedIndexSeek& n) {
    out += "CorrelatedIndexSeek ";
    // Without a property the seek is by id, and the target is wrapped: `id(n:Person) = ...` as
    // against `n:Person.name = ...`. This test and the one below it must agree, or the parentheses
    // no longer pair up.
    if (!n.property) out += "id(";
    out += n.variable;
    out += ':';
    label_or_star(out, n.label);
    if (n.property) {
      out += '.';
      out += *n.property;
    } else {
      out += ')';
    }
    out += " = ";
    expr(out, n.key);
  }
  void operator()(const LP::NodeRangeScan& n) {
    out += "NodeRangeScan ";
    out += n.variable + ":" + n.label + "." + n.property + " ";
    // With neither bound the line ends in "*". The early return leaves the code below with at
    // least one bound, and " AND " is written only when both are there.
    if (!n.lo && !n.hi) {
      out += '*';
      return;
    }
    if (n.lo) {
      out += n.lo_inclusive ? ">=" : ">";
      expr(out, n.lo);
    }
    if (n.lo && n.hi) out += " AND ";
    if (n.hi) {
      out += n.hi_inclusive ? "<=" : "<";
      expr(out, n.hi);
    }
  }
  void operator()(const LP::Expand& n) {
    out += n.reachable_only ? "ReachableExpand " : "Expand ";
    out += n.src_var;
    out += left_arrow(n.is_incoming);
    open_rel(out, n.rel_var, n.rel_type);
    hops(out, n);
    out += ']';
    out += right_arrow(n.is_incoming);
    out += n.dst_var;
  }
  void operator()(const LP::Filter& n) {
    out += "Filter ";
    predicate(out, n.expression);
  }
  void operator()(const LP::Project& n) {
    out += "Project [";
    items(out, n.items, true);
    out += ']';
    if (n.is_barrier) out += " [barrier]";
  }
  void operator()(const LP::HashJoin&) { out += "HashJoin"; }
  void operator()(const LP::Aggregate& n) {
    out += "Aggregate group=[";
    items(out, n.group_by, false);
    out += "] agg=[";
    joined(out, n.aggregations, [&](const AggregationItem& a) {
      // The name arrives with its parenthesis already open, for example `count(DISTINCT `, so only
      // the argument and the closing parenthesis are added here.
      out += explain_aggregate_name(a.function.kind, a.function.distinct);
      expr(out, a.argument);
      out += ") AS ";
      out += a.output_name;
    });
    out += ']';
  }
  void operator()(const LP::Sort& n) {
    out += "Sort [";
    joined(out, n.items, [&](const SortItem& s) {
      expr(out, s.expr);
      out += s.ascending ? " ASC" : " DESC";
    });
    out += ']';
  }
  void operator()(const LP::Limit& n) {
    out += "Limit skip=" + std::to_string(n.skip) + " count=" + std::to_string(n.count);
  }
  void operator()(const LP::OptionalMatch& n) {
    out += "OptionalMatch null_vars=[";
    names(out, n.null_vars);
    out += ']';
    if (n.join_filter) {
      out += " join_filter=";
      predicate(out, *n.join_filter);
    }
  }
  void operator()(const LP::Distinct& n) {
    out += "Distinct";
    // Missing keys and an empty key list are told apart: the first gives `Distinct`, the second
    // `Distinct []`.
    if (!n.keys) return;
    out += " [";
    names(out, *n.keys);
    out += ']';
  }
  void operator()(const LP::WritePart& n) {
    out += "WritePart(";
    out += write_part_name(n.part);
    out += ')';
  }
  void operator()(const LP::ProcedureCall& n) {
    out += "ProcedureCall(";
    names(out, n.output_vars);
    out += ')';
  }
  void operator()(const LP::MultiwayJoin& n) {
    // The same arrow is written on both sides of the bracket, unlike in an Expand line: an
    // outgoing closing edge reads `(a->[r:T]->b)`. The undirected flag is tested first and so
    // overrides the incoming one.
    const std::string_view arrow = n.closing_is_undirected ? "-"
                                   : n.closing_is_incoming ? "<-"
                                                           : "->";
    out += "MultiwayJoin (";
    out += n.closing_src_var;
    out += arrow;
    open_rel(out, n.closing_rel_var, n.closing_rel_type);
    out += ']';
    out += arrow;
    out += n.closing_dst_var;
    out += ')';
  }
  void operator()(const LP::ExpandIntersect& n) {
    out += "ExpandIntersect (";
    out += n.src_var;
    // Each hop ends with its destination vertex, and the second hop starts right there. The line
    // therefore reads as one path, `(a-[r:T]->b-[s:U]->c)`.
    hop(out, n.is_incoming, n.rel_var, n.rel_type, n.dst_var);
    hop(out, n.closing_is_incoming, n.closing_rel_var, n.closing_rel_type, n.closing_dst_var);
    out += ')';
  }
  void operator()(const LP::TriangleCount& n) {
    static constexpr std::array<std::string_view, 3> kVertices = {"(a", "(b", "(c"};
    out += "TriangleCount ";
    // Label i belongs to vertex i, and type i to the edge that leaves it. Each pass ends in an
    // open arrow, so the third one needs the `(a)` written after the loop to close the triangle.
    for (size_t i = 0; i < 3; ++i) {
      out += kVertices[i];
      optional_label(out, n.labels[i]);
      out += ")-[:";
      label_or_star(out, n.rel_types[i]);
      out += "]->";
    }
    out += "(a) AS ";
    out += n.output;
    anchor(n.anchor_leaf);
  }
  // The seek a counting leaf starts from, on the same line.
  void anchor(const PlanPtr& leaf) {
    if (!leaf) return;
    out += " anchor ";
    // Visits only the leaf's own node, with this same object, so its text joins the current line.
    // append_tree follows only members named input, left and right, and would not reach the leaf
    // by itself.
    std::visit(*this, leaf->node);
  }
  void operator()(const LP::PathCount& n) {
    out += n.distinct_last ? "PathCount DISTINCT " : "PathCount ";
    out += explain_path_vertex(n.labels, n.vertex_filters, 0);
    // A path of n relationships has n + 1 vertices. Vertex 0 is written before the loop and each
    // pass adds one edge and the vertex it leads to, hence the i + 1.
    for (size_t i = 0; i < n.rel_types.size(); ++i) {
      out += "-[:";
      label_or_star(out, n.rel_types[i]);
      out += "]->";
      out += explain_path_vertex(n.labels, n.vertex_filters, i + 1);
    }
    out += " AS ";
    out += n.output;
    anchor(n.anchor_leaf);
  }
  void operator()(const LP::GroupedDegree& n) {
    out += "GroupedDegree ";
    std::string counted = "(c";
    optional_label(counted, n.counted_label);
    counted += ')';
    std::string group = "(" + n.group_var;
    optional_label(group, n.group_label);
    group += ')';
    const std::string type = "-[:" + (n.rel_type ? *n.rel_type : std::string("*")) + "]->";
    // The arrow always points right, so the direction shows in which vertex comes first. If the
    // group is the destination, the counted vertex leads: `(c:Person)-[:LIVES_IN]->(t:City)`.
    out += n.group_is_dst ? counted + type + group : group + type + counted;
    out += " group=[";
    items(out, n.group_by, false);
    out += "] ";
    // The distinct flag is tested before the property, so a count with both set reads
    // `count(DISTINCT c)`.
    if (n.counted_distinct) {
      out += "count(DISTINCT c)";
    } else {
      out += n.counted_nonnull_prop ? "count(c." + *n.counted_nonnull_prop + ")" : "count(*)";
    }
    out += " AS ";
    out += n.output;
    const size_t filters = n.counted_filters.size();
    // The leaf itself is not rendered, only the word "scan". With a leaf and two filters the text
    // is ` filter(c)=scan+2`, with two filters alone ` filter(c)x2`, and with neither nothing is
    // added.
    if (n.counted_leaf) {
      out += " filter(c)=scan";
      if (filters > 0) {
        out += '+';
        out += std::to_string(filters);
      }
    } else if (filters > 0) {
      out += " filter(c)x";
      out += std::to_string(filters);
    }
    if (n.count_window) {
      out += " top=";
      out += std::to_string(n.count_window->bound);
      out += n.count_window->descending ? " DESC" : " ASC";
    }
  }
  void operator()(const LP::VectorTopK& n) {
    out += "VectorTopK ";
    out += n.variable;
    out += ':';
    label_or_star(out, n.label);
    if (!n.prop_filters.empty()) {
      out += " {";
      joined(out, n.prop_filters, [&](const PropertyFilter& f) {
        out += n.variable + "." + f.property + " = ";
        expr(out, f.value);
      });
      out += '}';
    }
    out += " order=vector_dist(" + n.variable + ", ";
    expr(out, n.query);
    out += ") k=" + std::to_string(n.k);
  }
  void operator()(const LP::OptionalDegree& n) {
    out += "OptionalDegree (";
    out += n.src_var;
    out += n.is_incoming ? ")<-[:" : ")-[:";
    label_or_star(out, n.rel_type);
    out += n.is_incoming ? "]-(" : "]->(";
    // Each label brings its own colon, so two of them read `(:A:B)` and an empty list leaves `()`.
    for (const std::string& label : n.far_labels) out += ":" + label;
    out += ") AS ";
    out += n.output;
  }
};

void append_tree(std::string& out, const LogicalPlan& plan, size_t depth) {
  out.append(2 * depth, ' ');
  std::visit(Line{out}, plan.node);
  out += '\n';
  std::visit(
      [&](const auto& op) {
        // The member names decide at compile time how an operator's children are found. An
        // operator with `input` has at most one child, and a null one makes it a leaf. One with
        // `left` must have both sides set, since they are dereferenced unchecked. An operator with
        // neither member is a leaf.
        if constexpr (requires { op.input; }) {
          if (op.input) append_tree(out, *op.input, depth + 1);
        } else if constexpr (requires { op.left; }) {
          append_tree(out, *op.left, depth + 1);
          append_tree(out, *op.right, depth + 1);
        }
      },
      plan.node);
}

}  // namespace

PlanPtr optimize_for_explain(PlanPtr plan, const core::GraphHandle* graph) {
  // This has to be settled in its own statement before the call. Once the plan is moved from,
  // `plan` is null, and the order in which arguments are evaluated is not fixed.
  const bool read_only = !plan_has_write_part(*plan);
  return optimize_plan(std::move(plan), graph, read_only, row_pipeline_only());
}

// Walks the plan with its own list of pending nodes, so a deep chain takes no call stack. The
// nodes come off in a different order than they are printed, which does not matter for a sum.
// Three operators in a chain give 0 + 2 + 4 = 6 bytes. The root counts as depth 0, so the result
// matches fmt_plan_tree only when that is called with its default depth.
uint64_t plan_tree_indent_bytes(const LogicalPlan& plan) {
  uint64_t bytes = 0;
  std::vector<std::pair<const LogicalPlan*, uint64_t>> pending = {{&plan, 0}};
  while (!pending.empty()) {
    // Plain names, not a structured binding: the lambda below captures
    // them, which not every supported compiler allows for bindings.
    const LogicalPlan* p = pending.back().first;
    // The depth and the node pointer are copied out before pop_back, which destroys the entry they
    // come from. The lambda then adds to the same vector while still using both.
    const uint64_t depth = pending.back().second;
    pending.pop_back();
    bytes += 2 * depth;
    std::visit(
        [&](const auto& op) {
          // The children must be chosen by the same tests as in append_tree, or the sum no longer
          // fits the text.
          if constexpr (requires { op.input; }) {
            if (op.input) pending.emplace_back(op.input.get(), depth + 1);
          } else if constexpr (requires { op.left; }) {
            pending.emplace_back(op.left.get(), depth + 1);
            pending.emplace_back(op.right.get(), depth + 1);
          }
        },
        p->node);
  }
  return bytes;
}

std::string fmt_plan_tree(const LogicalPlan& plan, size_t depth) {
  std::string out;
  append_tree(out, plan, depth);
  return out;
}

// Leaves the parenthesis open on purpose: the caller adds the argument and closes it. The distinct
// flag is shown for Count only, so Sum with the flag set still gives `sum(`.
std::string explain_aggregate_name(AggregateKind kind, bool distinct) {
  std::string out(kAggregateNames[static_cast<size_t>(kind)]);
  out += '(';
  if (kind == AggregateKind::Count && distinct) out += "DISTINCT ";
  return out;
}

// Arrays are taken apart here and their elements come back through this function, so nested arrays
// work too. Everything else is left to format_literal.
std::string fmt_explain_literal(const LiteralValue& v) {
  std::string out;
  if (!v.is_array()) {
    format_literal(out, v);
    return out;
  }
  out += '[';
  joined(out, v.as_array(), [&](const LiteralValue& e) { out += fmt_explain_literal(e); });
  out += ']';
  return out;
}

std::string fmt_explain_expr(const Expr& e) {
  // An empty key stands for the variable itself, so the text is `n` and not `n.`.
  if (const auto* p = e.get_if<Expr::Prop>())
    return p->key.empty() ? p->variable : p->variable + "." + p->key;
  if (const auto* l = e.get_if<Expr::Literal>()) return fmt_explain_literal(l->value);
  if (const auto* p = e.get_if<Expr::Param>()) return "$" + p->name;
  if (e.kind() == ExprKind::CountStar) return "count(*)";
  if (const auto* a = e.get_if<Expr::Agg>()) {
    std::string out = explain_aggregate_name(a->function.kind, a->function.distinct);
    expr(out, a->argument);
    out += ')';
    return out;
  }
  return "expr";
}

std::string explain_path_vertex(const std::vector<OptionalText>& labels,
                                const std::vector<std::vector<VertexPred>>& filters, size_t i) {
  std::string v = "v";
  v += std::to_string(i);
  std::string out = "(";
  out += v;
  // Both lists may be shorter than the path. An index past the end counts as no label or no
  // filters, and the vertex is then just `(v2)`.
  if (i < labels.size()) optional_label(out, labels[i]);
  if (i < filters.size() && !filters[i].empty()) {
    out += " {";
    joined(out, filters[i], [&](const VertexPred& f) {
      // Each filter repeats the vertex name in front of its property. Vertex 1 with label Person
      // and a filter of age above 18 gives `(v1:Person {v1.age > 18})`.
      out += v + "." + f.property + " " + std::string(kVertexCmpTexts[static_cast<size_t>(f.cmp)]) +
             " ";
      expr(out, f.value);
    });
    out += '}';
  }
  out += ')';
  return out;
}

}  // namespace dadavid::cypher
