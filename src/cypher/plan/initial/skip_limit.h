// SKIP and LIMIT operands: the check the planner makes before it plans them,
// and the values a `Limit` gets.
//
// The read driver replaces a parameter operand by its integer value before
// planning. Any other caller (EXPLAIN, a runner that skipped that step) may
// still hand over `$n`: it is then looked up in the parameters given to the
// planner, never planned as 0, and a missing or unusable parameter is a
// planner error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cypher/parser/ast_expr.h"
#include "cypher/parser/cypher_error.h"
#include "json/value.h"

namespace dadavid::cypher {

// Accepts an integer literal of at least 0 and a parameter; `name` is "SKIP"
// or "LIMIT".
Result<void, CypherError> check_skip_limit(const Expr& operand, std::string_view name);

// The skip of a `Limit`: 0 without SKIP.
Result<uint64_t, CypherError> skip_value(const ExprPtr& skip, const json::Value* parameters);
// The count of a `Limit`: unbounded without LIMIT.
Result<uint64_t, CypherError> limit_value(const ExprPtr& limit, const json::Value* parameters);

inline uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

}  // namespace dadavid::cypher
