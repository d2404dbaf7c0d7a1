// Display of query errors.
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

// Turns an error into display text: the switch picks a constant prefix that already ends in a
// colon and a space, so to_string only has to append the message.
std::string_view cypher_error_prefix(CypherErrorKind kind) noexcept {
  switch (kind) {
    case CypherErrorKind::Parse:
      return "parse error: ";
    case CypherErrorKind::Planner:
      return "planner error: ";
    case CypherErrorKind::Type:
      return "type error: ";
    case CypherErrorKind::VariableNotBound:
      return "variable not bound: ";
    case CypherErrorKind::Math:
      return "math error: ";
    case CypherErrorKind::Execution:
      return "execution error: ";
    case CypherErrorKind::StorageDependency:
      return "storage dependency error: ";
  }
  // Reached only by a value outside the enumerators; to_string then yields the bare message.
  return "";
}

std::string to_string(const CypherError& e) {
  std::string out(cypher_error_prefix(e.kind));
  out += e.message;
  return out;
}

}  // namespace dadavid::cypher
