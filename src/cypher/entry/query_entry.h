// The parse entry of a query text and its cached form.
//
// `parse_query` lexes the text, runs the nesting pre-scan (refusing texts
// that nest too deeply), parses and validates the statement, on the calling
// thread or, for texts the pre-scan finds deep, on a thread with a 256 MiB
// stack, and marks the result deep when execution needs a large stack too.
// `parse_query_cached` is the same through the calling thread's parse cache;
// the host's query call and IMPORT DATABASE use it, `explain` does not.
//
// Not here: executing the statement (the execution thread, the procedure
// results); the query instant is in cypher/value/query_instant.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cypher/entry/parse_cache.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/parser/cypher_error.h"

namespace dadavid::cypher {

// How deeply the grammar itself nested, beyond what the pre-scan sees
// (accessor chains, STARTS WITH chains and CASE with `end` cost nothing
// there): a nested expression parse this deep or an expression tree this
// tall makes the statement deep, so it is validated and executed on a large
// stack.
inline constexpr uint32_t kDeepGrammarNesting = 64;

// A text of more tokens than this is long: planning, the optimizer and
// execution walk chains as long as its clauses, a pattern's labels or its
// property map, one frame per link, however flat the text nests. A long
// text is parsed, validated and run on a large stack.
inline constexpr size_t kShallowTokens = 512;

struct ParsedQuery {
  StatementPtr statement;
  bool deep = false;
};

Result<ParsedQuery, CypherError> parse_query(std::string_view text);

// Through the calling thread's cache: a hit shares the cached statement.
// Failures that depend on the moment (a parse thread that could not start
// or failed) are returned but never cached.
CachedParse parse_query_cached(std::string_view text);

}  // namespace dadavid::cypher
