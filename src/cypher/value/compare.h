// Cypher equality, ordering and the six comparison operators over runtime
// values.
//
// Equality is three-valued: null on either side gives null, NaN equals
// nothing, numbers compare by value across integers and floats (1 = 1.0),
// lists and plain maps element by element, where any false decides and else
// any null makes the answer null. Temporal values of one kind compare by
// their sort keys; other marked maps (nodes, relationships, paths) are equal
// only when their whole maps are strictly equal.
//
// Ordering is partial: numbers, strings (bytes), booleans, lists (first
// unequal pair decides) and temporal values of one kind are ordered; null,
// mixed kinds and every other map are incomparable.
//
// Nothing here fails, and no walk recurses as deep as the data: nested lists
// of any depth are compared with explicit work lists.
//
// Not here: the total order of ORDER BY that completes this one (the row
// pipeline) and the error of a non-comparison operator (the evaluator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/value/row.h"

namespace dadavid::cypher {

enum class Ordering : uint8_t { Less, Equal, Greater, Incomparable };

// Three-valued truth, the internal form of an equality or comparison answer.
enum class Truth : uint8_t { False, True, Null };

inline Value truth_value(Truth t) {
  return t == Truth::Null ? Value() : Value(t == Truth::True);
}

// Null or a boolean.
Value values_equal(const Value& a, const Value& b);
Truth values_equal_truth(const Value& a, const Value& b);

Ordering compare_values(const Value& a, const Value& b);

// The comparison operators, in the order of the first six binary operators.
enum class Comparison : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

// `a op b`: null when either operand is null; equality through
// `values_equal`; an ordering operator with a NaN operand is false against a
// number or NaN and null against anything else; an incomparable pair is null.
Truth compare_truth(const Value& a, const Value& b, Comparison op);
inline Value compare_with(const Value& a, const Value& b, Comparison op) {
  return truth_value(compare_truth(a, b, op));
}

// Strict structural equality: same kinds, no conversion between integers
// and floats ([1] and [1.0] differ), maps with the same keys and values.
inline bool structurally_equal(const Value& a, const Value& b) {
  return a == b;
}

// Whether some label name has exactly the bytes of `label`.
bool labels_contain(const std::vector<std::string>& labels, std::string_view label);

}  // namespace dadavid::cypher
