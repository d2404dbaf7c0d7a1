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
// host's property arguments) must never be taken for the engine's own
// marked maps, so a map in them may not carry the marker key at all.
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

// Whether a value from outside holds, at any depth, a map with the key
// "__type__".
bool holds_marker_key(const Value& v);

}  // namespace dadavid::cypher
