// DELETE and DETACH DELETE for a whole set of rows at once, inside the
// statement's open write transaction.
//
// Two phases: every target of every row is evaluated and collected first
// (each entity once, in first-seen order), then the relationships are
// deleted, then the nodes. So the order of rows and targets never decides
// whether a node still has relationships when its turn comes, and an entity
// named by many rows is deleted once. Deleting what is already gone is no
// error.
//
// Bookkeeping in the write context: one change per relationship deletion
// attempted (its (source, target) pair joins the removed edges when it
// existed), one change per node, and every node deletion sets the
// structural flag.
//
// Failures (nothing is undone here; the caller aborts):
//   "unbound variable: " + name          a bare target the row does not bind
//   the evaluator's text                 a target expression fails
//   "TypeError: DELETE expects a node, relationship, or path"
//   "DELETE: malformed node value" / "DELETE: malformed relationship value"
//   "ConstraintVerificationFailed: DeleteConnectedNode: ..." a connected
//                                        node without DETACH
//   the store error's display text       a storage failure
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/value/row.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

Result<void, std::string> execute_delete(core::GraphWriteTxn& w, const std::vector<Bindings>& rows,
                                         const std::vector<ExprPtr>& targets, bool detach,
                                         const Value& params);

// The nodes and relationships a runtime value names, in order: a node, a
// relationship, a path (its relationships, then its nodes), a list of any of
// these (nested lists followed) or null (nothing).
Result<std::vector<EntityRef>, std::string> path_to_entities(const Value& v);

}  // namespace dadavid::cypher
