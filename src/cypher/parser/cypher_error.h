// The query error: a kind and a message text. Every failure of a Cypher
// query, from the lexer to execution, reaches the host as one of these; the
// host shows it as the kind's prefix followed by the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dadavid::cypher {

// Declaration order is part of the interface.
enum class CypherErrorKind : uint8_t {
  Parse,
  Planner,
  Type,
  VariableNotBound,
  Math,
  Execution,
  StorageDependency,
};

struct CypherError {
  CypherErrorKind kind = CypherErrorKind::Parse;
  std::string message;

  static CypherError parse(std::string message) {
    return CypherError{CypherErrorKind::Parse, std::move(message)};
  }
  friend bool operator==(const CypherError&, const CypherError&) = default;
};

// "parse error: ", "planner error: ", ...
std::string_view cypher_error_prefix(CypherErrorKind kind) noexcept;
// The prefix followed by the message, as the host shows it.
std::string to_string(const CypherError& e);

}  // namespace dadavid::cypher
