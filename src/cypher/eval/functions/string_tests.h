// The three string tests of CONTAINS, STARTS WITH and ENDS WITH, by the
// reserved function names the parser gives them, for the evaluator and for
// executors that run a test once per distinct value of a column.
//
// The tests compare UTF-8 bytes, which for valid text is the same as
// comparing characters; they never decode. An empty needle always passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

enum class StringTest : uint8_t { Contains, StartsWith, EndsWith };

// The test a reserved function name stands for ("__contains__",
// "__starts_with__", "__ends_with__"), or none.
inline std::optional<StringTest> string_test_of(std::string_view function_name) {
  if (function_name == "__contains__") return StringTest::Contains;
  if (function_name == "__starts_with__") return StringTest::StartsWith;
  if (function_name == "__ends_with__") return StringTest::EndsWith;
  return std::nullopt;
}

inline bool string_test_holds(StringTest test, std::string_view text, std::string_view needle) {
  switch (test) {
    case StringTest::Contains:
      return text.find(needle) != std::string_view::npos;
    case StringTest::StartsWith:
      return text.starts_with(needle);
    case StringTest::EndsWith:
      return text.ends_with(needle);
  }
  return false;
}

// A predicate that is a string test of two operands, possibly under one
// NOT: it holds when both operands are texts and the test's outcome differs
// from `negated` (anything else is null, as NOT of null is).
struct StringTestCall {
  const Expr::FunctionCall* call = nullptr;  // exactly two arguments
  StringTest test = StringTest::Contains;
  bool negated = false;
};

inline std::optional<StringTestCall> string_test_call(const Expr& e) {
  StringTestCall out;
  const Expr* x = &e;
  if (const auto* n = x->get_if<Expr::Not>()) {
    if (!n->operand) return std::nullopt;
    x = n->operand.get();
    out.negated = true;
  }
  out.call = x->get_if<Expr::FunctionCall>();
  if (!out.call || out.call->args.size() != 2) return std::nullopt;
  auto test = string_test_of(out.call->name);
  if (!test) return std::nullopt;
  out.test = *test;
  return out;
}

// The test of a property's text `cell` against a constant text `k`, the
// property being the test's left operand (`cell CONTAINS k`) or its right
// one (`k CONTAINS cell`).
inline bool string_test_of_cell(StringTest test, bool property_left, std::string_view cell,
                                std::string_view k) {
  return property_left ? string_test_holds(test, cell, k) : string_test_holds(test, k, cell);
}

}  // namespace dadavid::cypher
