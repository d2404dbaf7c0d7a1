// Classification of failure texts by their words.
#include "cypher/exec/statement/query_errors.h"

#include <initializer_list>
#include <string_view>

#include "text/unicode_lower.h"

namespace dadavid::cypher {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

CypherErrorKind kind_of(std::string_view lower) {
  if (contains_any(lower, {"type mismatch", "typeerror"})) return CypherErrorKind::Type;
  if (contains_any(lower, {"expected"}) && contains_any(lower, {"got"}))
    return CypherErrorKind::Type;
  if (contains_any(lower, {"not bound", "undefined", "not found"}))
    return CypherErrorKind::VariableNotBound;
  if (contains_any(lower, {"division by zero", "math", "overflow"})) return CypherErrorKind::Math;
  // LMDB's own texts name their codes "MDB_..." ("MDB_MAP_FULL: ..."), which
  // is how the storage access layer words its errors here.
  if (contains_any(lower, {"storage", "lmdb", "mdb_"})) return CypherErrorKind::StorageDependency;
  return CypherErrorKind::Execution;
}

}  // namespace

CypherError classify_error_message(std::string message) {
  CypherErrorKind kind = kind_of(text::unicode_lower(message));
  return CypherError{kind, std::move(message)};
}

std::string core_error_to_message(const core::CoreError& e) {
  if (e.kind == core::CoreErrorKind::InvalidArgument) return e.text;
  return e.message();
}

}  // namespace dadavid::cypher
