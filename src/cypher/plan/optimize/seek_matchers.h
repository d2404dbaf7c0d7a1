// The operand shapes that seek selection and the correlated seek look for:
// id(v) against a constant, v.p against a constant, and the constants that
// may stand there. Names are compared as exact bytes; "id" only in lower
// case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

// Any literal or a parameter: an id seek with a value that is no id finds
// nothing, as the filter would.
bool is_id_constant(const Expr& e) noexcept;
// A parameter, or a string, integer, float or boolean literal; null and
// lists never reach an index.
bool is_seekable_constant(const Expr& e) noexcept;
// The variable v of id(v), or null.
const std::string* id_call_variable(const Expr& e) noexcept;

// A copy of the constant when one side is id(variable) and the other an id
// constant (the left side tried as id(variable) first).
ExprPtr match_id_equality(const Expr& a, const Expr& b, std::string_view variable);

struct PropertyMatch {
  std::string property;
  ExprPtr value;
};
// The key and a copy of the constant when one side reads a property of
// `variable` and the other is a seekable constant.
std::optional<PropertyMatch> match_property_equality(const Expr& a, const Expr& b,
                                                     std::string_view variable);

struct RangeMatch {
  ExprPtr value;
  bool property_on_left = false;
};
// A copy of the constant when one side reads exactly variable.property and
// the other is a seekable constant.
std::optional<RangeMatch> match_property_range(std::string_view variable, std::string_view property,
                                               const Expr& a, const Expr& b);

}  // namespace dadavid::cypher
