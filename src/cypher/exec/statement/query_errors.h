// Turning a failed statement's text into the `CypherError` its caller sees.
// Runners and write clauses fail with plain texts and the store with
// `CoreError`s; only the dispatcher makes a `CypherError`, and the kind is
// read from the words of the text, so a message's wording decides its kind
// wherever it comes from.
//
// Renderings of a `CoreError` before classification:
// - `core_error_to_message`: an invalid-argument error gives its own text
//   (the write scope carries a runner's failure text that way), every other
//   kind its display text with the prefix;
// - the full display text (`CoreError::message`), for index, constraint and
//   creation errors, whose "invalid argument: " prefix stays.
//
// Not here: syntax and validation errors, which the query entry makes with
// kind `Parse` and which are never classified again.
#pragma once

#include <string>

#include "core/errors.h"
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

// The kind by the first rule that matches the lower-cased text:
//   "type mismatch" or "typeerror"                  -> Type
//   "expected" and also "got"                       -> Type
//   "not bound", "undefined" or "not found"         -> VariableNotBound
//   "division by zero", "math" or "overflow"        -> Math
//   "storage", "lmdb" or "mdb_" (the LMDB codes)    -> StorageDependency
//   anything else                                   -> Execution
// The message is kept exactly as given. Never Parse or Planner.
CypherError classify_error_message(std::string message);

std::string core_error_to_message(const core::CoreError& e);

}  // namespace dadavid::cypher
