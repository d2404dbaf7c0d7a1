// What a stored property may hold, checked where a value is about to be
// written to a node or relationship.
//
// Every value the query language makes can be stored, with two exceptions:
// a node, relationship or path (a property holds data, not a live graph
// element that a later read would resolve again), and a list holding maps of
// any kind (lists are lists of plain values; a list may still hold numbers
// including NaN and the infinities, texts, booleans, temporal values and
// other such lists). A map itself stays a valid property value.
//
// Separately, values that come from outside the engine (the JSON of the
// host's property arguments and query parameters) must never be taken for
// the engine's own marked maps, so a map in them may not carry the marker
// key at all; and they are bounded as every value a statement makes is
// (value_limits.h), at any depth, where they come in. A list of maps is a
// JSON document like any other there: the rule on lists above is the query
// language's, for what its writes store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher {

// None when `v` may be stored as a property; else what it is, for a
// message: "a node", "a relationship", "a path" or "a list of maps".
std::optional<std::string_view> property_value_fault(const Value& v);

// "TypeError: property '<key>' cannot hold <what>", or none.
std::optional<std::string> check_property_value(std::string_view key, const Value& v);

// What a value from outside may not hold, found at any depth: a map with
// the key "__type__", or a string, list or map past the single-value limits
// (`text` is then the limit's "value too large: ..." message).
struct OutsideValueFault {
  enum class Kind { MarkerKey, TooLarge };
  Kind kind;
  std::string text;
};
std::optional<OutsideValueFault> outside_value_fault(const Value& v);

// "<what> may not hold a map with the key "__type__", which marks the
// database's own values (NaN, nodes, temporal values)".
std::string marker_key_text(std::string_view what);

}  // namespace dadavid::cypher
