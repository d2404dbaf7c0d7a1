// A compact outline of optimized plans for the rewrite tests, root first,
// that shows the fields the rewrites set:
//   Limit[0,5] > VectorTopK[n:Doc k=5 q=$q {lang = 'en'}]
//   Aggregate > MultiwayJoin[c-r:T->a] > Expand[b-s:U->c] > LabelScan[a]
//   TriangleCount[(a:P)-T->(b)-U->(c)-V->(a) AS _ret_agg_0]
// Hops print as src-rel:type->dst (<- when incoming, -- when undirected),
// with *min..max for other bounds; predicates as in testing::outline.
#pragma once

#include <string>

#include "plan_helpers.h"

namespace dadavid::cypher::testing {

// The fallback marks a missing name visibly: a vector leaf without a label prints `n:*`. A name
// that is set but empty still prints as empty.
inline std::string opt_text(const OptionalText& t, std::string_view none = "*") {
  return t ? *t : std::string(none);
}

// Source and target keep their places and only the arrow turns, so an incoming hop reads `a<-r-b`.
// A missing type drops its colon too, giving `a-r->b`, and an empty `rel` with type T gives
// `a-:T->b`.
inline std::string hop_text(const std::string& src, const std::string& rel,
                            const OptionalText& type, bool incoming, bool undirected,
                            const std::string& dst) {
  std::string mid = rel + (type ? ":" + *type : "");
  // Tested first, so for an undirected hop the incoming flag has no effect on the text.
  if (undirected) return src + "-" + mid + "-" + dst;
  return incoming ? src + "<-" + mid + "-" + dst : src + "-" + mid + "->" + dst;
}

inline std::string vertex_preds_text(const std::vector<VertexPred>& preds) {
  // The enum's numeric value is the index, so these texts must follow the enumerators' order, and
  // a new comparison needs its entry here.
  static const char* const kCmp[] = {"=", "<", "<=", ">", ">="};
  std::string out;
  for (const VertexPred& p : preds) {
    // An empty `out` marks the first predicate, which opens the brace; two of them give ` {x > 1,
    // y = 2}`, and an empty list leaves no braces at all.
    out += out.empty() ? " {" : ", ";
    out += p.property + " " + kCmp[static_cast<int>(p.cmp)] + " " + expr_to_text(*p.value);
  }
  return out.empty() ? out : out + "}";
}

inline std::string items_text(const std::vector<ProjectionItem>& items) {
  std::string out;
  for (const ProjectionItem& i : items) {
    if (!out.empty()) out += ", ";
    out += expr_to_text(*i.expression) + (i.alias ? " AS " + *i.alias : "");
  }
  return out;
}

// Builds the text of one node in `head`, then recurses into its single input, if it has one, after
// " > ". Nodes with several children, or a child that is not `input`, recurse inside their own
// branch.
inline std::string rewrite_outline(const LogicalPlan& plan) {
  using LP = LogicalPlan;
  std::string head;
  const LogicalPlan* input = nullptr;
  std::visit(
      [&](const auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::LabelScan>) {
          head = "LabelScan[" + op.variable + (op.label ? ":" + *op.label : "") + "]";
        } else if constexpr (std::is_same_v<N, LP::Expand>) {
          head = "Expand[" + hop_text(op.src_var, op.rel_var, op.rel_type, op.is_incoming,
                                      op.is_undirected, op.dst_var);
          // A range of exactly one hop prints like a plain hop. Other bounds follow the target, as
          // in `b-s->c*1..3`, and an unbounded maximum leaves the end open: `*1..`.
          if (op.min_hops != 1 || op.max_hops != 1)
            head += "*" + std::to_string(op.min_hops) + ".." +
                    (op.max_hops == kUnbounded ? "" : std::to_string(op.max_hops));
          head += "]";
        } else if constexpr (std::is_same_v<N, LP::Filter>) {
          head = "Filter[" + predicate_text(op.expression) + "]";
        } else if constexpr (std::is_same_v<N, LP::Project>) {
          head = op.is_barrier ? "Barrier" : "Project";
        } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
          // Both sides must be non-null. Each is outlined down to its leaf within the parentheses,
          // left side first.
          head = "HashJoin(" + rewrite_outline(*op.left) + " | " + rewrite_outline(*op.right) + ")";
        } else if constexpr (std::is_same_v<N, LP::Limit>) {
          // A skip of 3 without a limit prints `Limit[3,all]`. The pruning tests search for the
          // literal `Limit[0,0]`, so this format must not change alone.
          head = "Limit[" + std::to_string(op.skip) + "," +
                 (op.count == kUnbounded ? std::string("all") : std::to_string(op.count)) + "]";
        } else if constexpr (std::is_same_v<N, LP::MultiwayJoin>) {
          head = "MultiwayJoin[" +
                 hop_text(op.closing_src_var, op.closing_rel_var, op.closing_rel_type,
                          op.closing_is_incoming, op.closing_is_undirected, op.closing_dst_var) +
                 "]";
        } else if constexpr (std::is_same_v<N, LP::ExpandIntersect>) {
          // The target of the first hop is the source of the second, so `dst_var` is passed twice.
          // Both hops print as directed because undirected ones are not fused.
          head = "ExpandIntersect[" +
                 hop_text(op.src_var, op.rel_var, op.rel_type, op.is_incoming, false, op.dst_var) +
                 ", " +
                 hop_text(op.dst_var, op.closing_rel_var, op.closing_rel_type,
                          op.closing_is_incoming, false, op.closing_dst_var) +
                 "]";
        } else if constexpr (std::is_same_v<N, LP::VectorTopK>) {
          head = "VectorTopK[" + op.variable + ":" + opt_text(op.label) +
                 " k=" + std::to_string(op.k) + " q=" + expr_to_text(*op.query);
          std::string filters;
          for (const PropertyFilter& f : op.prop_filters)
            filters +=
                (filters.empty() ? " {" : ", ") + f.property + " = " + expr_to_text(*f.value);
          head += (filters.empty() ? filters : filters + "}") + "]";
        } else if constexpr (std::is_same_v<N, LP::TriangleCount>) {
          // An unlabelled node prints nothing here, while an untyped hop prints `*`: `(a)-*->(b)`.
          // The letters a, b and c are fixed positions, not query variables.
          auto label = [&](int i) { return op.labels[i] ? ":" + *op.labels[i] : ""; };
          head = "TriangleCount[(a" + label(0) + ")-" + opt_text(op.rel_types[0]) + "->(b" +
                 label(1) + ")-" + opt_text(op.rel_types[1]) + "->(c" + label(2) + ")-" +
                 opt_text(op.rel_types[2]) + "->(a) AS " + op.output + "]";
        } else if constexpr (std::is_same_v<N, LP::PathCount>) {
          head = "PathCount[";
          // Hop i-1 leads into node i, so there must be one type fewer than labels, and one filter
          // list per label. Labels P and none with type T give `(v0:P)-T->(v1)`.
          for (size_t i = 0; i < op.labels.size(); ++i) {
            if (i) head += "-" + opt_text(op.rel_types[i - 1]) + "->";
            head += "(v" + std::to_string(i) + (op.labels[i] ? ":" + *op.labels[i] : "") +
                    vertex_preds_text(op.vertex_filters[i]) + ")";
          }
          head += " AS " + op.output + "]";
        } else if constexpr (std::is_same_v<N, LP::GroupedDegree>) {
          const std::string counted = "(c" + (op.counted_label ? ":" + *op.counted_label : "") +
                                      vertex_preds_text(op.counted_filters) + ")";
          const std::string group =
              "(" + op.group_var + (op.group_label ? ":" + *op.group_label : "") + ")";
          // The arrow points right in both cases; `group_is_dst` decides which node stands on the
          // left. The counted node is printed as `c`, the group node under its own variable.
          head = "GroupedDegree[" +
                 (op.group_is_dst ? counted + "-" + opt_text(op.rel_type) + "->" + group
                                  : group + "-" + opt_text(op.rel_type) + "->" + counted) +
                 " group=" + items_text(op.group_by) + " count(" +
                 (op.counted_distinct       ? "DISTINCT c"
                  : op.counted_nonnull_prop ? "c." + *op.counted_nonnull_prop
                                            : "*") +
                 ")";
          // This subplan is not the node's `input`, so its whole outline goes inside the brackets.
          if (op.counted_leaf) head += " leaf=" + rewrite_outline(*op.counted_leaf);
          if (op.count_window)
            head += " top=" + std::to_string(op.count_window->bound) +
                    (op.count_window->descending ? " DESC" : " ASC");
          head += " AS " + op.output + "]";
        } else {
          // Remaining kinds show just their name, cut from the full rendering at the first space,
          // brace or parenthesis; without one the whole text is kept.
          std::string full = debug_rendering(plan);
          head = full.substr(0, full.find_first_of(" {("));
        }
        // Kinds without an `input` member leave the pointer null, which ends the chain. It only
        // borrows from `plan`, which outlives the recursion below.
        if constexpr (requires { op.input; }) input = op.input.get();
      },
      plan.node);
  return input ? head + " > " + rewrite_outline(*input) : head;
}

// The outline of `text` after the optimizer (no handle unless given).
inline std::string rewritten(std::string_view text, const core::GraphHandle* graph = nullptr,
                             bool row_pipeline_only = false) {
  PlanPtr plan = logical_plan_of(text);
  // A text that yields no plan shows up as a mismatch in the comparison instead of a null
  // dereference.
  if (!plan) return "unplanned";
  // Must be worked out before the call below, which moves `plan` away; argument evaluation order
  // is not fixed.
  const bool read_only = !plan_has_write_part(*plan);
  return rewrite_outline(*optimize_plan(std::move(plan), graph, read_only, row_pipeline_only));
}

}  // namespace dadavid::cypher::testing
