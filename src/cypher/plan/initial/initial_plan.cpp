// Dispatch on the query's shape and the clause walk.
#include "cypher/plan/initial/initial_plan.h"

#include <utility>

#include "cypher/plan/initial/pattern_plan.h"
#include "cypher/plan/initial/projection_plan.h"
#include "cypher/plan/logical/plan_copy.h"

namespace dadavid::cypher {
namespace {

using IP = InitialPlan;

InitialPlanPtr input_or_single_row(InitialPlanPtr current) {
  return current ? std::move(current) : make_initial(IP::SingleRow{});
}

InitialPlanPtr plan_call(InitialPlanPtr input, const Clause::Call& call) {
  IP::ProcedureCall op;
  op.input = std::move(input);
  if (call.resolved) {
    op.output_vars = call.resolved->output_vars;
    op.rows = call.resolved->rows;
  } else {
    // Unresolved: one row that binds nothing, so the rows pass unchanged.
    op.rows = std::make_shared<const std::vector<ValueRow>>(1);
  }
  return make_initial(std::move(op));
}

// One clause over the current plan; the result is the new current plan.
Result<InitialPlanPtr, CypherError> plan_clause(InitialPlanPtr current, const Clause& clause,
                                                uint64_t& counter, const json::Value* parameters) {
  switch (clause.kind()) {
    case ClauseKind::Match: {
      const auto& m = std::get<Clause::Match>(clause.node);
      return plan_match_clause(std::move(current), m.match_clauses, m.where_clause, false, counter);
    }
    case ClauseKind::OptionalMatch: {
      const auto& m = std::get<Clause::OptionalMatch>(clause.node);
      return plan_match_clause(std::move(current), m.match_clauses, m.where_clause, true, counter);
    }
    case ClauseKind::With:
      return plan_with_clause(input_or_single_row(std::move(current)),
                              std::get<Clause::With>(clause.node), parameters);
    case ClauseKind::Unwind: {
      const auto& u = std::get<Clause::Unwind>(clause.node);
      return make_initial(
          IP::Unwind{input_or_single_row(std::move(current)), clone_expr(u.expr), u.variable});
    }
    case ClauseKind::Call:
      return plan_call(input_or_single_row(std::move(current)),
                       std::get<Clause::Call>(clause.node));
    case ClauseKind::Create:
    case ClauseKind::Merge:
    case ClauseKind::Set:
    case ClauseKind::Delete:
    case ClauseKind::Remove:
      return make_initial(IP::WritePart{input_or_single_row(std::move(current)), clone(clause)});
  }
  return current;
}

}  // namespace

// A query with neither clauses nor patterns (RETURN alone) gets the whole
// RETURN part over one row, so its aggregates, DISTINCT, ORDER BY, SKIP and
// LIMIT apply as they do anywhere else (RETURN 1 AS x LIMIT 0 gives no row).
Result<InitialPlanPtr, CypherError> build_initial_plan(const Statement::Query& query,
                                                       const json::Value* parameters) {
  InitialPlanPtr current;
  uint64_t counter = 0;
  if (!query.clauses.empty()) {
    for (const Clause& clause : query.clauses)
      current = DADAVID_TRY(plan_clause(std::move(current), clause, counter, parameters));
  } else if (!query.patterns.empty()) {
    std::vector<const Pattern*> patterns;
    patterns.reserve(query.patterns.size());
    for (const Pattern& p : query.patterns) patterns.push_back(&p);
    current = plan_patterns(patterns, query.where_clause, counter);
  }
  return plan_return_part(input_or_single_row(std::move(current)), query, parameters);
}

}  // namespace dadavid::cypher
