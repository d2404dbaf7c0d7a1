// CREATE/DROP INDEX and CREATE/DROP CONSTRAINT, handed to the property-index
// store. A relationship-type index is a plain edge property index, written
// under the writer lock in one transaction with nothing published after
// (no data changed); constraints take the lock and transaction themselves.
// A node-label index is a full-text index, which this build does not offer
// yet: the statement fails with "not supported yet".
//
// Failures are the store error's full display text, its prefix included
// ("invalid argument: ..."), for the dispatcher to classify.
#pragma once

#include <string>

#include "base/result.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/store/storage.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

Result<void, std::string> run_create_index(const core::GraphHandle& graph,
                                           const Statement::CreateIndex& s);
// A CREATE INDEX or CREATE CONSTRAINT statement in the caller's write
// transaction, which the caller commits or, on error, aborts: how an import
// makes its schema part of the one transaction that loads its data. Any
// other statement fails.
Result<void, std::string> run_schema_statement_in(const core::GraphStorage& s, core::lmdb::Txn& txn,
                                                  const Statement& statement);

Result<void, std::string> run_drop_index(const core::GraphHandle& graph,
                                         const Statement::DropIndex& s);
Result<void, std::string> run_create_constraint(const core::GraphHandle& graph,
                                                const Statement::CreateConstraint& s);
Result<void, std::string> run_drop_constraint(const core::GraphHandle& graph,
                                              const Statement::DropConstraint& s);

// "<what> is not supported yet", the answer of the statement kinds whose
// subsystems this build does not have.
std::string not_supported_yet(std::string_view what);

}  // namespace dadavid::cypher
