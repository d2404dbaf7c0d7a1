// The MATCH-then-write statements: MATCH ... SET, MATCH ... [DETACH] DELETE
// and MATCH ... REMOVE. Each plans its MATCH part alone, runs it to the end
// and only then writes, so a write never changes what the MATCH sees: SET
// and REMOVE row by row in match order, DELETE once for all rows.
//
// The runners neither open nor close a transaction: the dispatcher runs
// them inside its write scope, FOREACH once per element inside its own.
// They answer with the empty result or a failure text.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

Result<QueryResult, std::string> run_match_then_set(core::GraphWriteTxn& w,
                                                    const Statement::MatchThenSet& s,
                                                    const Value& params);
Result<QueryResult, std::string> run_match_then_delete(core::GraphWriteTxn& w,
                                                       const Statement::MatchThenDelete& s,
                                                       const Value& params);
Result<QueryResult, std::string> run_remove(core::GraphWriteTxn& w, const Statement::Remove& s,
                                            const Value& params);

// The MATCH part's rows as name-keyed bindings, in match order. `write` is
// handed to the pipeline as the statement's transaction (null: none).
Result<std::vector<Bindings>, std::string> run_match_writes(const core::GraphHandle& graph,
                                                            const LogicalPlan& plan,
                                                            const Value& params,
                                                            core::GraphWriteTxn* write);

// Plans and runs the MATCH part of `m`.
Result<std::vector<Bindings>, std::string> match_bindings(const core::GraphHandle& graph,
                                                          const MatchPart& m, const Value& params,
                                                          core::GraphWriteTxn* write);

}  // namespace dadavid::cypher
