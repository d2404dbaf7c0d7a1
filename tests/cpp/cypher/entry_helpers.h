// Helpers for the query-entry and validation tests: run a text through the
// whole parse entry (lexer, pre-scan, grammar, pre-pass, validation) and
// render the outcome as one comparable string.
#pragma once

#include <string>
#include <string_view>

#include "cypher/entry/query_entry.h"

namespace dadavid::cypher::testing {

// "ok", or the query error's message.
inline std::string entry_outcome(std::string_view text) {
  auto r = parse_query(text);
  return r.ok() ? std::string("ok") : r.error().message;
}

// The parsed statement; null (and a test failure at the call site) when the
// text fails.
inline StatementPtr entry_statement(std::string_view text) {
  auto r = parse_query(text);
  return r.ok() ? std::move(r.value().statement) : nullptr;
}

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

inline std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace dadavid::cypher::testing
