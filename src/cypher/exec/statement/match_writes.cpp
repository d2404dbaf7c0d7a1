// The MATCH-then-write runners.
#include "cypher/exec/statement/match_writes.h"

#include <memory>
#include <optional>

#include "base/cancel.h"
#include "cypher/exec/row/run_pipeline.h"
#include "cypher/exec/statement/read_query.h"
#include "cypher/exec/write/delete.h"
#include "cypher/exec/write/set_remove.h"
#include "cypher/exec/write/write_part.h"
#include "cypher/plan/row_schema_build.h"

namespace dadavid::cypher {

// Runs a planned MATCH to completion and turns its rows into bindings, which the three runners
// below then use for their writes. Each runner goes through match_bindings, which plans the MATCH
// part and calls this function with the runner's own transaction, so matching and writing share
// one transaction. Because the full vector of bindings is returned before a runner writes, the
// pipeline is already finished when the first change is made.
Result<std::vector<Bindings>, std::string> run_match_writes(const core::GraphHandle& graph,
                                                            const LogicalPlan& plan,
                                                            const Value& params,
                                                            core::GraphWriteTxn* write) {
  auto schema = std::make_shared<RowSchema>();
  // The schema is filled from the plan before the context shares it with the pipeline and its
  // rows.
  build_row_schema(*schema, plan);
  // The context takes a pointer to this object, so it is declared out here to outlive the pipeline
  // run. It stays empty, and the pointer null, when no transaction was given.
  std::optional<TxnWrite> open;
  if (write) open.emplace(*write);
  RowBatch rows = DADAVID_TRY(
      run_row_pipeline(plan, PullContext(graph, params, schema, open ? &*open : nullptr)));
  std::vector<Bindings> out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(row_to_bindings(row));
  return out;
}

Result<std::vector<Bindings>, std::string> match_bindings(const core::GraphHandle& graph,
                                                          const MatchPart& m, const Value& params,
                                                          core::GraphWriteTxn* write) {
  PlanPtr plan = DADAVID_TRY(plan_match_part(graph, m));
  return run_match_writes(graph, *plan, params, write);
}

Result<QueryResult, std::string> run_match_then_set(core::GraphWriteTxn& w,
                                                    const Statement::MatchThenSet& s,
                                                    const Value& params) {
  const std::vector<Bindings> rows = DADAVID_TRY(match_bindings(*w.handle, s, params, &w));
  for (const Bindings& b : rows) {
    // Checked before each row, so a long SET can stop midway. If it stops at the third row, the
    // first two have already been applied to w, and undoing them is left to whoever owns the
    // transaction.
    DADAVID_TRY(check_cancelled());
    DADAVID_TRY(apply_set_items(w, b, s.items, params));
  }
  return QueryResult{};
}

Result<QueryResult, std::string> run_match_then_delete(core::GraphWriteTxn& w,
                                                       const Statement::MatchThenDelete& s,
                                                       const Value& params) {
  const std::vector<Bindings> rows = DADAVID_TRY(match_bindings(*w.handle, s, params, &w));
  // All rows go over in one call, even when the MATCH found none.
  DADAVID_TRY(execute_delete(w, rows, s.targets, s.detach, params));
  return QueryResult{};
}

Result<QueryResult, std::string> run_remove(core::GraphWriteTxn& w, const Statement::Remove& s,
                                            const Value& params) {
  const std::vector<Bindings> rows = DADAVID_TRY(match_bindings(*w.handle, s, params, &w));
  for (const Bindings& b : rows) {
    DADAVID_TRY(check_cancelled());
    for (const RemoveItem& item : s.items) DADAVID_TRY(apply_remove_items(w, item, b));
  }
  return QueryResult{};
}

}  // namespace dadavid::cypher
