// Marker maps, literal conversion and the integer readings of numbers.
#include "cypher/value/runtime_value.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dadavid::cypher {
namespace {

Value marker_map(std::string_view marker) {
  json::Members members;
  members.push_back({std::string(kTypeKey), Value(marker)});
  return Value::object_sorted(std::move(members));
}

// Whether a literal holds a float that is not finite, at any depth.
bool holds_non_finite(const Value& literal) {
  std::vector<const Value*> work{&literal};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (v->is_f64() && !std::isfinite(v->as_f64())) return true;
    if (v->is_array())
      for (const Value& item : v->as_array()) work.push_back(&item);
  }
  return false;
}

Value convert_literal(const Value& literal) {
  if (literal.is_f64()) return float_to_value(literal.as_f64());
  if (!literal.is_array()) return literal;
  json::Items items;
  items.reserve(literal.size());
  for (const Value& item : literal.as_array()) items.push_back(convert_literal(item));
  return Value::array(std::move(items));
}

}  // namespace

Value float_to_value(double x) {
  if (std::isnan(x)) return nan_value();
  if (std::isinf(x)) return marker_map(std::signbit(x) ? kNegInfinityMarker : kInfinityMarker);
  return Value(x);
}

Value nan_value() {
  // Built once per thread and then shared: NaN is common in float-heavy
  // expressions and its map never changes.
  thread_local const Value nan = marker_map(kNaNMarker);
  return nan;
}

Value literal_to_value(const Value& literal) {
  if (literal.is_f64()) return float_to_value(literal.as_f64());
  // A list literal without an infinite float is shared as it is; literals of
  // that kind are rare enough that the scan costs nothing in practice. Only
  // lists nest in literals, and their depth is bounded by the parser.
  if (literal.is_array() && holds_non_finite(literal)) return convert_literal(literal);
  return literal;
}

bool has_marker(const Value& v, std::string_view marker) {
  return !marker.empty() && type_marker(v) == marker;
}

bool is_nan_value(const Value& v) {
  return has_marker(v, kNaNMarker);
}

std::optional<double> infinity_of(const Value& v) {
  std::string_view marker = type_marker(v);
  if (marker == kInfinityMarker) return std::numeric_limits<double>::infinity();
  if (marker == kNegInfinityMarker) return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

std::optional<double> float_of(const Value& v) {
  if (v.is_number()) return v.to_double();
  return infinity_of(v);
}

std::optional<double> ieee_double_of(const Value& v) {
  if (v.is_number()) return v.to_double();
  std::string_view marker = type_marker(v);
  if (marker == kNaNMarker) return std::numeric_limits<double>::quiet_NaN();
  if (marker == kInfinityMarker) return std::numeric_limits<double>::infinity();
  if (marker == kNegInfinityMarker) return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

EntityRef entity_id_of(const Value& v) {
  std::string_view marker = type_marker(v);
  EntityKind kind = marker == kNodeMarker   ? EntityKind::Node
                    : marker == kEdgeMarker ? EntityKind::Relationship
                                            : EntityKind::Neither;
  if (kind == EntityKind::Neither) return {};
  const Value* id = v.find("id");
  if (!id || !id->is_u64()) return {};
  return {kind, id->as_u64()};
}

Slot bound_slot(Value v) {
  const EntityRef ref = entity_id_of(v);
  switch (ref.kind) {
    case EntityKind::Node:
      return Slot::node(ref.id);
    case EntityKind::Relationship:
      return Slot::edge(ref.id);
    case EntityKind::Neither:
      break;
  }
  return Slot(std::move(v));
}

Value id_value(uint64_t id) {
  // The conversion wraps ids of 2^63 and above to negative integers, as the
  // value form of entities has it.
  return Value(static_cast<long long>(static_cast<int64_t>(id)));
}

Value node_value(uint64_t id, Value properties) {
  json::Members members;
  members.reserve(3);
  members.push_back({std::string(kTypeKey), Value(kNodeMarker)});
  members.push_back({"id", id_value(id)});
  members.push_back({"properties", std::move(properties)});
  return Value::object_sorted(std::move(members));
}

Value edge_value(uint64_t id, uint64_t start, uint64_t end, Value properties) {
  json::Members members;
  members.reserve(5);
  members.push_back({std::string(kTypeKey), Value(kEdgeMarker)});
  members.push_back({"endNode", id_value(end)});
  members.push_back({"id", id_value(id)});
  members.push_back({"properties", std::move(properties)});
  members.push_back({"startNode", id_value(start)});
  return Value::object_sorted(std::move(members));
}

Value path_value(Value nodes, Value relationships) {
  json::Members members;
  members.reserve(3);
  members.push_back({std::string(kTypeKey), Value(kPathMarker)});
  members.push_back({"nodes", std::move(nodes)});
  members.push_back({"relationships", std::move(relationships)});
  return Value::object_sorted(std::move(members));
}

}  // namespace dadavid::cypher
