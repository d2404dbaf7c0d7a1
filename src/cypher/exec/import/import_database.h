// IMPORT DATABASE: a directory written by EXPORT DATABASE replayed into the
// open database, which need not be empty: schema.cypher first (constraints
// and relationship indexes, in force while the data loads), then each COPY
// line of copy.cypher with one map from exported to new node ids shared by
// all of them, then index.cypher (full-text indexes, filled from the loaded
// nodes), and a rebuild of the adjacency snapshot.
//
// Every script is read and checked before anything runs (import_scripts.h),
// so a directory holding anything an export does not write changes nothing.
// After that, each statement commits on its own: a failure stops the import
// and leaves what earlier statements did.
#pragma once

#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/procedure_calls.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// The columns "target", "kind", "count" and one row per COPY line run, or
// the failure's text.
Result<QueryResult, std::string> execute_import_database(const core::GraphHandle& graph,
                                                         const Statement::ImportDatabase& s,
                                                         const Value& params,
                                                         const ProcedureRegistry& registry);

}  // namespace dadavid::cypher
