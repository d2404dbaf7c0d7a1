// IMPORT DATABASE: a directory written by EXPORT DATABASE replayed into the
// open database, which need not be empty: schema.cypher first (constraints
// and relationship indexes, in force while the data loads), then each COPY
// line of copy.cypher with one map from exported to new node ids shared by
// all of them, then index.cypher (full-text indexes, filled from the loaded
// nodes), and a rebuild of the adjacency snapshot.
//
// The directory is held open and its files opened relative to it, following
// no link (import_dir.h). Every script is read and checked, and every data
// file opened, before anything runs (import_scripts.h), so a directory
// holding anything an export does not write changes nothing. Then the
// whole import runs in one write transaction: a reader sees all of it or
// none, and a failure, a kill or an interrupt (the cancellation hook is
// polled between statements and between chunks of rows) leaves the
// database exactly as it was. A directory without copy.cypher, or whose
// copy.cypher has no COPY line, holds no export and fails naming what is
// missing.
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
