// The statement that is one MERGE (with its ON CREATE SET and ON MATCH SET
// items). `run_merge` opens its own write scope with a fresh overlay;
// `run_merge_statement` is the body, which FOREACH runs per element inside
// its scope. The statement starts with no variable bound, so its pattern's
// expressions see parameters only.
#pragma once

#include <string>

#include "base/result.h"
#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/store/graph_write_txn.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_items.h"

namespace dadavid::cypher {

// The storage error of the begin or commit, or the MERGE's failure text as
// an invalid-argument error (`core_error_to_message` gives it back as is).
core::CoreResult<QueryResult> run_merge(const core::GraphHandle& graph, const MergeStatement& merge,
                                        const Value& params);

Result<QueryResult, std::string> run_merge_statement(core::GraphWriteTxn& w,
                                                     const MergeStatement& merge,
                                                     const Value& params);

}  // namespace dadavid::cypher
