// The texts of evaluation failures. Statement execution turns each into a
// query error by the words it contains ("TypeError", "overflow", "not found",
// ...), so the wording decides the error kind: keep every text here, and
// build the ones that carry a name or a value from their fixed pieces.
//
// Function families keep their own argument texts beside their bodies only
// when a text belongs to one function alone; anything shared goes here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cypher/value/keys.h"

namespace dadavid::cypher::msg {

inline std::string cat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s += a;
  s += b;
  return s;
}
inline std::string cat(std::string_view a, std::string_view b, std::string_view c) {
  return cat(cat(a, b), c);
}
// A fixed front and the compact JSON text of a value.
inline std::string with_json(std::string_view front, const Value& v) {
  std::string s(front);
  append_value_json_text(s, v);
  return s;
}
inline std::string decimal(uint64_t n) {
  return std::to_string(n);
}

// Variables, parameters and entities.
inline std::string unbound_variable(std::string_view name) {
  return cat("unbound variable: ", name);
}
// Whether a failure is the one of a variable the row does not bind: the only
// failure after which projections and sort keys may read a column of the
// same name instead.
inline bool is_unbound_variable(std::string_view text) {
  return text.starts_with("unbound variable: ");
}
inline std::string missing_parameter(std::string_view name) {
  return cat("missing parameter: ", name);
}
inline std::string node_not_found(uint64_t id) {
  return cat("node not found: ", decimal(id));
}
inline std::string edge_not_found(uint64_t id) {
  return cat("edge not found: ", decimal(id));
}
inline std::string deleted_entity_read(bool is_node, uint64_t id) {
  return cat(is_node ? "DeletedEntityAccess: node " : "DeletedEntityAccess: relationship ",
             decimal(id),
             " was deleted by this statement; its properties and labels can no longer be read");
}
inline std::string property_on_non_map(std::string_view key, const Value& v) {
  return with_json(cat("TypeError: property access '", key, "' on non-map value "), v);
}
inline std::string property_on_relationship_list(std::string_view key) {
  return cat("TypeError: property access '", key, "' on a list of relationships");
}
inline constexpr std::string_view kNoGraph = "storage: no database handle for this evaluation";

// Negation, subscripts and loops.
inline std::string not_requires_boolean(const Value& v) {
  return with_json("TypeError: NOT requires a boolean operand, got ", v);
}
// `what` is "Boolean", "Number", "String" or "value".
inline std::string cannot_index_into(std::string_view what) {
  return cat("TypeError: cannot index into ", what, " with an integer");
}
inline constexpr std::string_view kIndexGotList =
    "TypeError: list index must be an integer, got List";
inline constexpr std::string_view kIndexGotMap =
    "TypeError: list index must be an integer, got Map";
inline std::string index_got_boolean(bool b) {
  return cat("TypeError: list index must be an integer, got Boolean(", b ? "true" : "false", ")");
}
inline std::string index_got_float(const Value& number) {
  std::string s = "TypeError: list index must be an integer, got Float(";
  append_number_text(s, number);
  s += ")";
  return s;
}
inline std::string index_got_string(std::string_view text) {
  return cat("TypeError: list index must be an integer, got String(", text, ")");
}
inline constexpr std::string_view kQuantifierNeedsList = "quantifier requires a list";
inline constexpr std::string_view kReduceNeedsList = "reduce() requires a list";
inline constexpr std::string_view kComprehensionNeedsList = "list comprehension requires a list";
inline constexpr std::string_view kPatternComprehensionUnavailable =
    "pattern comprehension is not available in this evaluation";

// Boolean operators. `side` is "left" or "right".
inline std::string and_requires_boolean(std::string_view side, const Value& v) {
  return with_json(cat("TypeError: AND requires boolean operands, ", side, " operand is "), v);
}
inline std::string or_requires_boolean(std::string_view side, const Value& v) {
  return with_json(cat("TypeError: OR requires boolean operands, ", side, " operand is "), v);
}
inline std::string xor_requires_boolean(const Value& v) {
  return with_json("TypeError: XOR requires boolean operands, got ", v);
}
inline std::string xor_requires_booleans(const Value& l, const Value& r) {
  std::string s = with_json("TypeError: XOR requires boolean operands, got ", l);
  s += " XOR ";
  append_value_json_text(s, r);
  return s;
}
inline std::string not_a_comparison(std::string_view op_name) {
  return cat("not a comparison operator: ", op_name);
}

// Arithmetic. `op` is the operator's character.
inline std::string integer_overflow(int64_t a, char op, int64_t b) {
  std::string s = "ArithmeticError: integer overflow in ";
  s += std::to_string(a);
  s += ' ';
  s += op;
  s += ' ';
  s += std::to_string(b);
  return s;
}
inline std::string division_by_zero(int64_t a, char op) {
  std::string s = "ArithmeticError: division by zero in ";
  s += std::to_string(a);
  s += op == '%' ? " % 0" : " / 0";
  return s;
}
inline std::string cannot_apply(char op, const Value& l, const Value& r) {
  std::string s = "TypeError: cannot apply '";
  s += op;
  s += "' to ";
  append_value_json_text(s, l);
  s += " and ";
  append_value_json_text(s, r);
  return s;
}

// Function dispatch.
inline std::string unknown_function(std::string_view lowered_name) {
  return cat("unknown function: ", lowered_name);
}

}  // namespace dadavid::cypher::msg
