// Helpers for the planner tests: a query text through the parse entry, the
// initial planner and conversion (and, when asked, the optimizer), with
// plans compared by their one-line debug rendering.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cypher/entry/query_entry.h"
#include "cypher/plan/explain/debug_render.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "entry_helpers.h"
#include "statement_helpers.h"

namespace dadavid::cypher::testing {

// A label scan binding `variable`, of one label when given: the leaf the
// hand-built plans start from.
inline PlanPtr scan(std::string variable, OptionalText label = std::nullopt) {
  return make_plan(LogicalPlan::LabelScan{std::move(variable), std::move(label)});
}

// The parsed general query of `text`; fails the test when it is not one.
inline StatementPtr parse_general_query(std::string_view text) {
  auto parsed = parse_query(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
  if (!parsed.ok()) return nullptr;
  StatementPtr s = std::move(parsed.value().statement);
  EXPECT_TRUE(s->get_if<Statement::Query>()) << text;
  return s->get_if<Statement::Query>() ? std::move(s) : nullptr;
}

// The converted plan of `text`, or null with a test failure.
inline PlanPtr logical_plan_of(std::string_view text, const json::Value* parameters = nullptr) {
  StatementPtr s = parse_general_query(text);
  if (!s) return nullptr;
  auto initial = build_initial_plan(*s->get_if<Statement::Query>(), parameters);
  EXPECT_TRUE(initial.ok()) << text << ": " << (initial.ok() ? "" : initial.error().message);
  if (!initial.ok()) return nullptr;
  return convert_initial_plan(*initial.value());
}

// The rendering of the converted plan, or "error: " and the planner's
// message.
inline std::string initial_rendering(std::string_view text,
                                     const json::Value* parameters = nullptr) {
  StatementPtr s = parse_general_query(text);
  if (!s) return "unparsed";
  auto initial = build_initial_plan(*s->get_if<Statement::Query>(), parameters);
  if (!initial.ok()) return to_string(initial.error());
  return debug_rendering(*convert_initial_plan(*initial.value()));
}

// The same for a text that only parses: shapes validation turns away, but
// which the planner still plans as written.
inline std::string unvalidated_rendering(std::string_view text) {
  StatementPtr s = parse_ok(text);
  if (!s || !s->get_if<Statement::Query>()) return "unparsed";
  auto initial = build_initial_plan(*s->get_if<Statement::Query>());
  if (!initial.ok()) return to_string(initial.error());
  return debug_rendering(*convert_initial_plan(*initial.value()));
}

// The rendering after the optimizer, with no graph handle.
inline std::string optimized_rendering(std::string_view text, bool row_pipeline_only = false) {
  PlanPtr plan = logical_plan_of(text);
  if (!plan) return "unplanned";
  const bool read_only = !plan_has_write_part(*plan);
  return debug_rendering(*optimize_plan(std::move(plan), nullptr, read_only, row_pipeline_only));
}

}  // namespace dadavid::cypher::testing

#include "cypher/plan/text/expr_text.h"

namespace dadavid::cypher::testing {

// A compact outline of a plan for the optimizer tests, root first:
//   Project > Filter[b.y = 2] > Expand[a-r->b] > LabelScan[a]
//   HashJoin(LabelScan[a] | LabelScan[b])
// Predicates are in expression text; `HasLabel` as v:L.
inline std::string predicate_text(const FilterExpr& f) {
  static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
  switch (f.kind) {
    case FilterKind::HasLabel:
      return f.variable + ":" + f.label;
    case FilterKind::Expr:
      return expr_to_text(*f.left);
    default:
      return expr_to_text(*f.left) + " " + kOps[static_cast<int>(f.kind)] + " " +
             expr_to_text(*f.right);
  }
}

inline std::string outline(const LogicalPlan& plan) {
  using LP = LogicalPlan;
  std::string head;
  const LogicalPlan* input = nullptr;
  std::visit(
      [&](const auto& op) {
        using N = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<N, LP::SingleRow>) {
          head = "SingleRow";
        } else if constexpr (std::is_same_v<N, LP::LabelScan>) {
          head = "LabelScan[" + op.variable + (op.label ? ":" + *op.label : "") + "]";
        } else if constexpr (std::is_same_v<N, LP::Expand>) {
          head = "Expand[" + op.src_var + "-" + op.rel_var + "->" + op.dst_var + "]";
        } else if constexpr (std::is_same_v<N, LP::Filter>) {
          head = "Filter[" + predicate_text(op.expression) + "]";
        } else if constexpr (std::is_same_v<N, LP::Project>) {
          head = op.is_barrier ? "Barrier" : "Project";
        } else if constexpr (std::is_same_v<N, LP::HashJoin>) {
          head = "HashJoin(" + outline(*op.left) + " | " + outline(*op.right) + ")";
        } else if constexpr (std::is_same_v<N, LP::Limit>) {
          head = "Limit[" + std::to_string(op.skip) + "," +
                 (op.count == kUnbounded ? std::string("all") : std::to_string(op.count)) + "]";
        } else if constexpr (std::is_same_v<N, LP::Unwind>) {
          head = "Unwind[" + op.variable + "]";
        } else if constexpr (std::is_same_v<N, LP::OptionalMatch>) {
          head = "OptionalMatch";
        } else {
          std::string full = debug_rendering(plan);
          head = full.substr(0, full.find_first_of(" {("));
        }
        if constexpr (requires { op.input; }) input = op.input.get();
      },
      plan.node);
  return input ? head + " > " + outline(*input) : head;
}

inline std::string optimized_outline(std::string_view text, bool row_pipeline_only = false,
                                     const core::GraphHandle* graph = nullptr) {
  PlanPtr plan = logical_plan_of(text);
  if (!plan) return "unplanned";
  const bool read_only = !plan_has_write_part(*plan);
  return outline(*optimize_plan(std::move(plan), graph, read_only, row_pipeline_only));
}

}  // namespace dadavid::cypher::testing
