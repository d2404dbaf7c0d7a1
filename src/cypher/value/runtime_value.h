// The runtime value of query execution and its marker maps.
//
// Every expression evaluates to a JSON value (json/value.h): null, boolean,
// number, string, list (array) and map (object, keys in byte order). What
// JSON cannot express is a map carrying a marker text under "__type__":
// nodes, relationships, paths, NaN, the two infinities and the temporal
// kinds. Markers are recognised by content, compared as exact bytes, so a
// user map {"__type__": "__Node__", "id": 5} is node 5.
//
// Numbers keep three forms (non-negative integer, negative integer, finite
// float), and 2 and 2.0 stay different values. Floats computed at run time
// go through `float_to_value`, so a value never holds NaN or an infinity.
//
// Not here: comparison and equality (compare.h), key and display texts
// (keys.h), entity reads by id (the evaluator's evaluation context).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cypher/value/row.h"

namespace dadavid::cypher {

inline constexpr std::string_view kTypeKey = "__type__";
inline constexpr std::string_view kStrKey = "__str__";
inline constexpr std::string_view kSortKeyKey = "__sort_key__";

inline constexpr std::string_view kNodeMarker = "__Node__";
inline constexpr std::string_view kEdgeMarker = "__Edge__";
inline constexpr std::string_view kPathMarker = "__Path__";
inline constexpr std::string_view kNaNMarker = "__NaN__";
inline constexpr std::string_view kInfinityMarker = "__Infinity__";
inline constexpr std::string_view kNegInfinityMarker = "__-Infinity__";

// NaN gives the NaN marker, the infinities their markers, any other float a
// float number (zero keeps its sign).
Value float_to_value(double x);
// {"__type__": "__NaN__"}.
Value nan_value();
// A literal constant of the syntax tree as a runtime value: the same JSON
// value, with non-finite floats (a literal such as 1e400) as their markers,
// in nested lists too.
Value literal_to_value(const Value& literal);

// The entry under `key` of a map, found by the key order; none for an absent
// key and for a value that is not a map. Never copies.
// Inline: it is on every property read.
inline const Value* map_get(const Value& map, std::string_view key) {
  return map.find(key);
}

// A number read as a signed 64-bit integer: negative integers, and
// non-negative ones up to 2^63 - 1. Larger integers, floats (even without a
// fraction) and other kinds are not integers. Inline: the optional then
// stays in registers, which a call returning it does not manage.
inline std::optional<int64_t> read_i64(const Value& v) {
  if (v.is_i64()) return v.as_i64();
  if (v.is_u64() && v.as_u64() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(v.as_u64());
  return std::nullopt;
}
// Only non-negative integers qualify.
inline std::optional<uint64_t> read_u64(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  return std::nullopt;
}

// A value that `id(n) = value` can hold for some node: a non-negative
// integer, or a float with no fraction in the unsigned range (2.0 is the id
// 2, as Cypher's equality says).
inline std::optional<uint64_t> read_node_id(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  if (!v.is_f64()) return std::nullopt;
  const double d = v.as_f64();
  if (!(d >= 0.0 && d < 18446744073709551616.0) ||
      d != static_cast<double>(static_cast<uint64_t>(d)))
    return std::nullopt;
  return static_cast<uint64_t>(d);
}

// The text under "__type__" when the value is a map holding a string there;
// empty otherwise. An empty marker text therefore reads as no marker.
inline std::string_view type_marker(const Value& v) {
  const Value* t = v.marker();
  if (!t || !t->is_string()) return {};
  return t->as_string();
}
bool has_marker(const Value& v, std::string_view marker);

// True exactly for a map whose "__type__" is the string "__NaN__".
bool is_nan_value(const Value& v);
// +inf or -inf for the two infinity markers; none for anything else.
std::optional<double> infinity_of(const Value& v);
// The double a number or an infinity marker stands for: what arithmetic and
// ordering read so that infinities behave as the IEEE doubles they are.
// None for every other value, NaN included.
std::optional<double> float_of(const Value& v);
// The double a number, NaN or an infinity stands for: what the aggregates and
// the mathematical functions compute with, so that a non-finite value the
// engine holds behaves as the IEEE double it is. None for every other value.
std::optional<double> ieee_double_of(const Value& v);

// The identity reading of an entity value: a map marked "__Node__" or
// "__Edge__" whose "id" is a non-negative integer. Everything else, a marked
// map with a negative or float id included, is neither.
enum class EntityKind : uint8_t { Neither, Node, Relationship };
struct EntityRef {
  EntityKind kind = EntityKind::Neither;
  uint64_t id = 0;
  friend bool operator==(const EntityRef&, const EntityRef&) = default;
};
EntityRef entity_id_of(const Value& v);

// The slot a value is bound to a variable in: a node or relationship value
// as the element's id, so that a later pattern, join or write takes it for
// the element it is (UNWIND nodes(p) AS m MATCH (m)-->(x)); anything else
// as the value.
Slot bound_slot(Value v);

// The node and relationship values. Ids are written as signed 64-bit
// integers, so an id below 2^63 is a non-negative integer. `properties` must
// be a map; it is shared, not copied.
Value node_value(uint64_t id, Value properties);
Value edge_value(uint64_t id, uint64_t start, uint64_t end, Value properties);
// {"__type__": "__Path__", "nodes": nodes, "relationships": relationships}.
Value path_value(Value nodes, Value relationships);

// Ids written into entity values, as a signed 64-bit integer.
Value id_value(uint64_t id);

}  // namespace dadavid::cypher
