// EXPORT DATABASE: the whole graph into a directory, as a node data file, a
// relationship data file and three Cypher scripts that IMPORT DATABASE
// replays: schema.cypher (constraints and relationship indexes),
// copy.cypher (the two COPY lines) and index.cypher (full-text indexes).
//
// Everything is read in one read transaction (export_snapshot.h) and
// streamed: memory holds one record at a time, plus the key set of the
// file for a format that needs one (CSV reads the records twice instead of
// keeping them).
//
// A property whose key is one of the columns that COPY reads as the item's
// id, labels, endpoints or type would be taken for that column on the way
// back, so the export refuses it, naming the item and the key, rather than
// write a file that loads as another graph.
//
// The files are written into a directory beside the target and published
// under its name only when complete (export_staging.h): a failure, an
// interrupt (the cancellation hook is polled between batches of records)
// or a kill leaves the target as it was, and nothing of the failed export.
#pragma once

#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// One row [true] under the column "exported", or the failure's text.
Result<QueryResult, std::string> execute_export_database(const core::GraphHandle& graph,
                                                         const Statement::ExportDatabase& s,
                                                         const Value& params);

}  // namespace dadavid::cypher
