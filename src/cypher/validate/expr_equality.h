// Structural equality of expressions as written: the same variant with equal
// fields, field by field, with no normalisation (no commutativity, no
// folding, no case folding of names, no mixing of integer and float
// literals). The one rule for "the same expression" that validation, the
// initial planner and the optimizer share.
//
// Not the syntax tree's own operator==, which compares floats by bit pattern
// for copy tests: here floats compare as IEEE numbers, so NaN equals nothing
// and 0.0 equals -0.0.
#pragma once

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_pattern.h"

namespace dadavid::cypher {

bool expr_eq(const Expr& a, const Expr& b);
bool literal_value_eq(const LiteralValue& a, const LiteralValue& b);
bool property_map_eq(const PropertyMap& a, const PropertyMap& b);

}  // namespace dadavid::cypher
