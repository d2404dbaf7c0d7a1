// The EXPLAIN rendering.
#include "cypher/plan/explain/plan_tree.h"

#include <vector>

#include "cypher/value/float_text.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// Renders a logical plan as an indented tree, building each piece of text as a string of its own
// and returning it. fmt_plan_tree puts the indentation in front of the line it gets from the
// LineOf visitor, then calls itself for each plan that children returns. The helpers before LineOf
// produce the parts that several operators share, such as labels, arrows, hop ranges and
// predicates. No state is kept between calls, so the depth argument is all that a nested call
// learns from its parent.
std::string label_or_star(const OptionalText& t) {
  return t ? *t : "*";
}

// Includes the colon in the result, so a missing label leaves no trace in a pattern: `(a)` against
// `(a:Person)`.
std::string label_part(const OptionalText& t) {
  return t ? ":" + *t : "";
}

// `render` returns the text of one item and the separator is added here. An empty vector gives an
// empty string, so the brackets around a list always come from the caller.
template <class T, class F>
std::string joined(const std::vector<T>& items, F&& render) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += render(items[i]);
  }
  return out;
}

std::string names(const std::vector<std::string>& list) {
  return joined(list, [](const std::string& s) { return s; });
}

// A null expression becomes empty text, so an aggregate without an argument reads `count()`. An
// expression that is present but has no text of its own still gives "expr".
std::string expr_or_empty(const ExprPtr& e) {
  return e ? fmt_explain_expr(*e) : "";
}

std::string projection_item(const ProjectionItem& item) {
  std::string out = expr_or_empty(item.expression);
  if (item.alias) out += " AS " + *item.alias;
  return out;
}

// Leaves out the aliases that projection_item would add, because a grouping list shows only what
// is grouped by.
std::string group_items(const std::vector<ProjectionItem>& items) {
  return joined(items, [](const ProjectionItem& i) { return expr_or_empty(i.expression); });
}

const char* comparison_text(FilterKind k) {
  switch (k) {
    case FilterKind::Eq:
      return " = ";
    case FilterKind::Ne:
      return " <> ";
    case FilterKind::Lt:
      return " < ";
    case FilterKind::Gt:
      return " > ";
    case FilterKind::Le:
      return " <= ";
    case FilterKind::Ge:
      return " >= ";
    // Covers the kinds that are not comparisons. predicate asks is_comparison before it calls this
    // function.
    default:
      return "";
  }
}

// Comparisons join both sides, so n.age above 18 reads `n.age > 18`. HasLabel takes its text from
// variable and label and ignores the expressions. Whatever remains uses the left side alone.
std::string predicate(const FilterExpr& f) {
  if (is_comparison(f.kind))
    return expr_or_empty(f.left) + comparison_text(f.kind) + expr_or_empty(f.right);
  if (f.kind == FilterKind::HasLabel) return f.variable + ":" + f.label;
  return expr_or_empty(f.left);
}

// Left and right arrow of a hop: incoming reads <- and -, else - and ->.
std::pair<const char*, const char*> arrows(bool incoming) {
  return incoming ? std::pair{"<-", "-"} : std::pair{"-", "->"};
}

// Returns nothing for a plain single hop and otherwise a range that starts with "*". The bounds 1
// and 1 with the variable-length flag give `*1`, 2 and 2 give `*2`, and 1 and 4 give `*1..4`.
std::string hops(const LP::Expand& e) {
  if (e.min_hops == 1 && e.max_hops == 1 && !e.is_var_length) return "";
  std::string out = "*" + std::to_string(e.min_hops);
  // Checked first so that the marker for no upper bound is never printed as a number. From 3 hops
  // up the text is `*3..`.
  if (e.max_hops == kUnbounded) return out + "..";
  if (e.max_hops == e.min_hops) return out;
  return out + ".." + std::to_string(e.max_hops);
}

std::string write_part_name(const Clause& c) {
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

const char* vertex_cmp_text(VertexCmp c) {
  switch (c) {
    case VertexCmp::Eq:
      return "=";
    case VertexCmp::Lt:
      return "<";
    case VertexCmp::Le:
      return "<=";
    case VertexCmp::Gt:
      return ">";
    case VertexCmp::Ge:
      return ">=";
  }
  // Reached only by a value outside the enumerators above. The switch has no default, which lets a
  // compiler warn when an enumerator is added without a case.
  return "=";
}

// Vertex i is named v followed by its index, and its filters repeat that name, as in `(v0:Person
// {v0.age >= 18})`. Both lists are checked for length first, so an index past the end of either
// adds nothing.
std::string path_vertex(const LP::PathCount& p, size_t i) {
  std::string out = "(v" + std::to_string(i);
  if (i < p.labels.size() && p.labels[i]) out += ":" + *p.labels[i];
  if (i < p.vertex_filters.size() && !p.vertex_filters[i].empty()) {
    out += " {";
    out += joined(p.vertex_filters[i], [&](const VertexPred& v) {
      return "v" + std::to_string(i) + "." + v.property + " " + vertex_cmp_text(v.cmp) + " " +
             expr_or_empty(v.value);
    });
    out += "}";
  }
  return out + ")";
}

// Gives the bounds as they stand after the property name. An inclusive 18 and an exclusive 65 give
// `>=18 AND <65`, an upper bound alone gives `<65`, and no bounds give "*".
std::string range_text(const LP::NodeRangeScan& r) {
  std::string lo, hi;
  if (r.lo) lo = std::string(r.lo_inclusive ? ">=" : ">") + fmt_explain_expr(*r.lo);
  if (r.hi) hi = std::string(r.hi_inclusive ? "<=" : "<") + fmt_explain_expr(*r.hi);
  if (r.lo && r.hi) return lo + " AND " + hi;
  if (r.lo) return lo;
  if (r.hi) return hi;
  return "*";
}

std::string grouped_degree_line(const LP::GroupedDegree& g) {
  const std::string type = label_or_star(g.rel_type);
  // The arrow points right in both forms and the vertices change places instead. With the group as
  // destination the counted vertex `(c...)` comes first, otherwise the group variable does.
  std::string pattern = g.group_is_dst
                            ? "(c" + label_part(g.counted_label) + ")-[:" + type + "]->(" +
                                  g.group_var + label_part(g.group_label) + ")"
                            : "(" + g.group_var + label_part(g.group_label) + ")-[:" + type +
                                  "]->(c" + label_part(g.counted_label) + ")";
  // A property, when given, narrows the count to `count(c.age)`. Without one the text is
  // `count(*)`.
  std::string count =
      g.counted_nonnull_prop ? "count(c." + *g.counted_nonnull_prop + ")" : "count(*)";
  std::string out = "GroupedDegree " + pattern + " group=[" + group_items(g.group_by) + "] " +
                    count + " AS " + g.output;
  const size_t n = g.counted_filters.size();
  // Only the presence of the leaf is shown, with the number of filters after it: one filter gives
  // ` filter(c)=scan+1`. Without a leaf the same filter reads ` filter(c)x1`, and with no filter
  // either this part is left out.
  if (g.counted_leaf) {
    out += " filter(c)=scan";
    if (n > 0) out += "+" + std::to_string(n);
  } else if (n > 0) {
    out += " filter(c)x" + std::to_string(n);
  }
  if (g.count_window)
    out += " top=" + std::to_string(g.count_window->bound) +
           (g.count_window->descending ? " DESC" : " ASC");
  return out;
}

// The visitor that turns one operator into its line, without indentation, line break or children.
// It holds no data, so a temporary is enough for each visit. Every operator type of the variant
// needs an overload, or the visit in fmt_plan_tree does not compile.
struct LineOf {
  std::string operator()(const LP::SingleRow&) const { return "SingleRow"; }
  std::string operator()(const LP::Unwind& u) const {
    return "Unwind " + expr_or_empty(u.expr) + " AS " + u.variable;
  }
  std::string operator()(const LP::LabelScan& s) const {
    return "LabelScan " + s.variable + ":" + label_or_star(s.label);
  }
  std::string operator()(const LP::NodeByIdSeek& s) const {
    return "NodeByIdSeek " + s.variable + ":" + label_or_star(s.label) +
           " id=" + expr_or_empty(s.id_value);
  }
  std::string operator()(const LP::NodeIndexScan& s) const {
    return "NodeIndexScan " + s.variable + ":" + s.label + "." + s.property + " = " +
           expr_or_empty(s.value);
  }
  std::string operator()(const LP::CorrelatedIndexSeek& s) const {
    // A seek without a property is one by id, so the target is wrapped as `id(n:Person)`. With a
    // property it reads `n:Person.name`.
    std::string target = s.property ? s.variable + ":" + label_or_star(s.label) + "." + *s.property
                                    : "id(" + s.variable + ":" + label_or_star(s.label) + ")";
    return "CorrelatedIndexSeek " + target + " = " + expr_or_empty(s.key);
  }
  std::string operator()(const LP::NodeRangeScan& s) const {
    return "NodeRangeScan " + s.variable + ":" + s.label + "." + s.property + " " + range_text(s);
  }
  std::string operator()(const LP::Expand& e) const {
    // The two arrow halves come as a pair from one flag, so they cannot disagree. An incoming hop
    // gives `a<-[r:T]-b` and an outgoing one `a-[r:T]->b`.
    auto [l, r] = arrows(e.is_incoming);
    return "Expand " + e.src_var + l + "[" + e.rel_var + ":" + label_or_star(e.rel_type) + hops(e) +
           "]" + r + e.dst_var;
  }
  std::string operator()(const LP::Filter& f) const { return "Filter " + predicate(f.expression); }
  std::string operator()(const LP::Project& p) const {
    return "Project [" + joined(p.items, projection_item) + "]" +
           (p.is_barrier ? " [barrier]" : "");
  }
  std::string operator()(const LP::HashJoin&) const { return "HashJoin"; }
  std::string operator()(const LP::Aggregate& a) const {
    return "Aggregate group=[" + group_items(a.group_by) + "] agg=[" +
           joined(a.aggregations,
                  [](const AggregationItem& i) {
                    const std::string arg = expr_or_empty(i.argument);
                    // explain_aggregate_name returns only the bare name, so DISTINCT has to be
                    // written here. It is shown for Count alone, and other functions take the
                    // general form below.
                    if (i.function.kind == AggregateKind::Count && i.function.distinct)
                      return "count(DISTINCT " + arg + ") AS " + i.output_name;
                    return explain_aggregate_name(i.function.kind, i.function.distinct) + "(" +
                           arg + ") AS " + i.output_name;
                  }) +
           "]";
  }
  std::string operator()(const LP::Sort& s) const {
    return "Sort [" +
           joined(s.items,
                  [](const SortItem& i) {
                    return expr_or_empty(i.expr) + (i.ascending ? " ASC" : " DESC");
                  }) +
           "]";
  }
  std::string operator()(const LP::Limit& l) const {
    return "Limit skip=" + std::to_string(l.skip) + " count=" + std::to_string(l.count);
  }
  std::string operator()(const LP::OptionalMatch& o) const {
    return "OptionalMatch null_vars=[" + names(o.null_vars) + "]";
  }
  std::string operator()(const LP::Distinct& d) const {
    // Present but empty keys give `Distinct []`, which differs from the plain `Distinct` of
    // missing keys.
    return d.keys ? "Distinct [" + names(*d.keys) + "]" : "Distinct";
  }
  std::string operator()(const LP::WritePart& w) const {
    return "WritePart(" + write_part_name(w.part) + ")";
  }
  std::string operator()(const LP::ProcedureCall& p) const {
    return "ProcedureCall(" + names(p.output_vars) + ")";
  }
  std::string operator()(const LP::MultiwayJoin& m) const {
    // One arrow serves for both sides of the bracket, so an incoming closing edge reads
    // `(a<-[r:T]<-b)`. The undirected flag is tested first and wins over the incoming one.
    const char* arrow = m.closing_is_undirected ? "-" : (m.closing_is_incoming ? "<-" : "->");
    return "MultiwayJoin (" + m.closing_src_var + arrow + "[" + m.closing_rel_var + ":" +
           label_or_star(m.closing_rel_type) + "]" + arrow + m.closing_dst_var + ")";
  }
  std::string operator()(const LP::ExpandIntersect& e) const {
    // The two hops have separate direction flags, so each needs its own arrow pair. The second hop
    // continues from the destination of the first, without repeating that vertex.
    auto [l1, r1] = arrows(e.is_incoming);
    auto [l2, r2] = arrows(e.closing_is_incoming);
    return "ExpandIntersect (" + e.src_var + l1 + "[" + e.rel_var + ":" +
           label_or_star(e.rel_type) + "]" + r1 + e.dst_var + l2 + "[" + e.closing_rel_var + ":" +
           label_or_star(e.closing_rel_type) + "]" + r2 + e.closing_dst_var + ")";
  }
  std::string operator()(const LP::TriangleCount& t) const {
    // Label i goes with vertex i and type i with the edge leaving it. The third edge leads back to
    // `(a)`, which is written without its label this time.
    return "TriangleCount (a" + label_part(t.labels[0]) + ")-[:" + label_or_star(t.rel_types[0]) +
           "]->(b" + label_part(t.labels[1]) + ")-[:" + label_or_star(t.rel_types[1]) + "]->(c" +
           label_part(t.labels[2]) + ")-[:" + label_or_star(t.rel_types[2]) + "]->(a) AS " +
           t.output;
  }
  std::string operator()(const LP::PathCount& p) const {
    std::string out = "PathCount " + path_vertex(p, 0);
    // There is one more vertex than there are relationships: vertex 0 comes before the loop, and
    // edge i leads to vertex i + 1. Two types therefore give v0, v1 and v2.
    for (size_t i = 0; i < p.rel_types.size(); ++i)
      out += "-[:" + label_or_star(p.rel_types[i]) + "]->" + path_vertex(p, i + 1);
    return out + " AS " + p.output;
  }
  std::string operator()(const LP::GroupedDegree& g) const { return grouped_degree_line(g); }
  std::string operator()(const LP::VectorTopK& v) const {
    std::string filters;
    // The braces appear only when there are filters. Two of them read ` {n.a = 1, n.b = 2}`, with
    // the leading blank as part of the text so that nothing is left over without filters.
    if (!v.prop_filters.empty())
      filters = " {" +
                joined(v.prop_filters,
                       [&](const PropertyFilter& f) {
                         return v.variable + "." + f.property + " = " + expr_or_empty(f.value);
                       }) +
                "}";
    return "VectorTopK " + v.variable + ":" + label_or_star(v.label) + filters +
           " order=vector_dist(" + v.variable + ", " + expr_or_empty(v.query) +
           ") k=" + std::to_string(v.k);
  }
};

// The children rendered below an operator, in order.
std::vector<const LogicalPlan*> children(const LogicalPlan& p) {
  return std::visit(
      [](const auto& op) -> std::vector<const LogicalPlan*> {
        using T = std::decay_t<decltype(op)>;
        // The join is the operator with two children, and returning left first puts it above the
        // right side in the text. Both pointers are dereferenced by fmt_plan_tree and must not be
        // null. The returned pointers do not own the nodes, so the plan has to outlive the list.
        if constexpr (std::is_same_v<T, LP::HashJoin>) {
          return {op.left.get(), op.right.get()};
        } else if constexpr (requires { op.input; }) {
          // A null input is left out here, so the caller never sees a null child from this branch
          // and the operator prints as a leaf.
          if (op.input) return {op.input.get()};
          return {};
        } else {
          return {};
        }
      },
      p.node);
}

}  // namespace

// Returns the bare name without a parenthesis. The distinct flag is ignored, and the callers write
// both the parentheses and DISTINCT themselves.
std::string explain_aggregate_name(AggregateKind kind, bool) {
  switch (kind) {
    case AggregateKind::Count:
      return "count";
    case AggregateKind::Sum:
      return "sum";
    case AggregateKind::Avg:
      return "avg";
    case AggregateKind::Min:
      return "min";
    case AggregateKind::Max:
      return "max";
    case AggregateKind::Collect:
      return "collect";
    case AggregateKind::StDev:
      return "stDev";
    case AggregateKind::StDevP:
      return "stDevP";
    case AggregateKind::PercentileDisc:
      return "percentileDisc";
    case AggregateKind::PercentileCont:
      return "percentileCont";
  }
  return "count";
}

// Tests the kinds one after another, and whatever none of them accepts is written as "null".
// Strings are put between single quotes, so the text '5' can be told from the number 5.
std::string fmt_explain_literal(const LiteralValue& v) {
  if (v.is_string()) return "'" + std::string(v.as_string()) + "'";
  if (v.is_u64()) return std::to_string(v.as_u64());
  if (v.is_i64()) return std::to_string(v.as_i64());
  if (v.is_f64()) return float_text(v.as_f64());
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  // Elements come back through this same function, so nested arrays and quoted strings inside them
  // work: `[1, 'a', [2]]`.
  if (v.is_array()) return "[" + joined(v.as_array(), fmt_explain_literal) + "]";
  return "null";
}

// Gives short text for the kinds it tests and "expr" for the rest. A property read with an empty
// key means the variable itself and is written without the dot.
std::string fmt_explain_expr(const Expr& e) {
  if (const auto* p = e.get_if<Expr::Prop>())
    return p->key.empty() ? p->variable : p->variable + "." + p->key;
  if (const auto* l = e.get_if<Expr::Literal>()) return fmt_explain_literal(l->value);
  if (const auto* p = e.get_if<Expr::Param>()) return "$" + p->name;
  if (e.get_if<Expr::CountStar>()) return "count(*)";
  if (const auto* a = e.get_if<Expr::Agg>()) {
    const std::string arg = expr_or_empty(a->argument);
    // The same rule as in the Aggregate line: DISTINCT is shown for Count only, so both places
    // write a distinct count alike.
    if (a->function.kind == AggregateKind::Count && a->function.distinct)
      return "count(DISTINCT " + arg + ")";
    return explain_aggregate_name(a->function.kind, a->function.distinct) + "(" + arg + ")";
  }
  return "expr";
}

// Returns the operator's line followed by the whole text of each child, one level deeper. A Limit
// over a LabelScan at depth 0 gives `Limit skip=0 count=10` and then, two blanks in, `LabelScan
// n:*`. Each level uses one call frame, so the recursion is as deep as the plan.
std::string fmt_plan_tree(const LogicalPlan& plan, size_t depth) {
  std::string out(depth * 2, ' ');
  out += std::visit(LineOf{}, plan.node);
  out.push_back('\n');
  for (const LogicalPlan* child : children(plan)) out += fmt_plan_tree(*child, depth + 1);
  return out;
}

}  // namespace dadavid::cypher
