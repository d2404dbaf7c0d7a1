// Step 2. Crossing an aggregate or a non-barrier projection deepens the
// scope of the predicates below it (predicate_list.h).
#include "cypher/plan/optimize/extract_filters.h"

#include "cypher/validate/names.h"

namespace dadavid::cypher {
namespace {

using LP = LogicalPlan;

// The names a barrier projection's items read from its input: the only
// names of the input that anything above it can see.
OuterReads barrier_reads(const LP::Project& project) {
  OuterReads reads;
  NameSet names;
  for (const ProjectionItem& item : project.items) {
    if (is_star_expr(*item.expression)) reads.all = true;
    collect_expr_reads(*item.expression, names);
  }
  reads.names.reserve(names.size());
  for (std::string_view n : names) reads.names.emplace_back(n);
  return reads;
}

// The input of an operator that changes what names mean above it: its
// predicates come out one scope deeper.
PlanPtr extract_scoped(PlanPtr input, const OptimizeContext& ctx, PredicateList& out) {
  const size_t first = out.size();
  input = extract_filters(std::move(input), ctx, out);
  for (size_t i = first; i < out.size(); ++i) ++out[i].scope_depth;
  return input;
}

}  // namespace

PlanPtr extract_filters(PlanPtr plan, const OptimizeContext& ctx, PredicateList& out) {
  LogicalPlan& node = *plan;
  switch (node.kind()) {
    case LogicalPlanKind::Filter: {
      auto& f = std::get<LP::Filter>(node.node);
      PlanPtr input = extract_filters(std::move(f.input), ctx, out);
      out.push_back(ExtractedPredicate{std::move(f.expression), 0});
      return input;
    }
    case LogicalPlanKind::Limit: {
      auto& l = std::get<LP::Limit>(node.node);
      const size_t first = out.size();
      l.input = extract_filters(std::move(l.input), ctx, out);
      for (size_t i = first; i < out.size(); ++i) ++out[i].limit_depth;
      return plan;
    }
    case LogicalPlanKind::HashJoin: {
      auto& j = std::get<LP::HashJoin>(node.node);
      j.left = extract_filters(std::move(j.left), ctx, out);
      j.right = extract_filters(std::move(j.right), ctx, out);
      return plan;
    }
    case LogicalPlanKind::Project: {
      auto& p = std::get<LP::Project>(node.node);
      if (p.is_barrier) {
        p.input = optimize_nested(std::move(p.input), ctx, barrier_reads(p));
      } else {
        p.input = extract_scoped(std::move(p.input), ctx, out);
      }
      return plan;
    }
    case LogicalPlanKind::Aggregate: {
      auto& a = std::get<LP::Aggregate>(node.node);
      a.input = extract_scoped(std::move(a.input), ctx, out);
      return plan;
    }
    case LogicalPlanKind::WritePart: {
      // Nothing below a write part is pruned (the plan is not read-only), so
      // what the clause reads need not be listed. An input without a write
      // of its own runs before every write of the statement.
      auto& w = std::get<LP::WritePart>(node.node);
      OptimizeContext input_ctx = ctx;
      input_ctx.reads_views = ctx.starts_committed && !plan_has_write_part(*w.input);
      w.input = optimize_nested(std::move(w.input), input_ctx, OuterReads{{}, true});
      return plan;
    }
    default:
      break;
  }
  // The operators pushdown may cross keep their place over their input's
  // result; the others (optional parts, procedure calls, leaves) are not
  // entered.
  std::visit(
      [&](auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::Unwind> || std::is_same_v<N, LP::Expand> ||
                      std::is_same_v<N, LP::Sort> || std::is_same_v<N, LP::Distinct> ||
                      std::is_same_v<N, LP::MultiwayJoin>) {
          op.input = extract_filters(std::move(op.input), ctx, out);
        }
      },
      node.node);
  return plan;
}

}  // namespace dadavid::cypher
