// Property value rules.
#include "cypher/value/property_values.h"

#include <vector>

#include "cypher/value/runtime_value.h"
#include "cypher/value/value_limits.h"

namespace dadavid::cypher {
namespace {

// The phrase is a literal, so the view stays valid after `v` is gone and `check_property_value`
// can put it straight into its message.
std::optional<std::string_view> element_kind(const Value& v) {
  std::string_view marker = type_marker(v);
  if (marker == kNodeMarker) return "a node";
  if (marker == kEdgeMarker) return "a relationship";
  if (marker == kPathMarker) return "a path";
  return std::nullopt;
}

// A map a list may hold: the engine's NaN and infinity markers and its
// temporal values, which carry their text under "__str__".
bool list_may_hold(const Value& map) {
  if (is_nan_value(map) || infinity_of(map)) return true;
  // A node, relationship or path is refused even if it has that key, so inside a list it is
  // reported as "a list of maps".
  return !type_marker(map).empty() && !element_kind(map) && map.find(kStrKey) != nullptr;
}

}  // namespace

std::optional<std::string_view> property_value_fault(const Value& v) {
  if (auto kind = element_kind(v)) return kind;
  if (!v.is_array()) return std::nullopt;
  // For [1, [{a: 1}]] the first pass queues the inner list, and the second pass finds the map in
  // it and gives "a list of maps".
  std::vector<const Value*> work{&v};
  while (!work.empty()) {
    const Value* list = work.back();
    work.pop_back();
    for (const Value& item : list->as_array()) {
      if (item.is_array())
        work.push_back(&item);
      else if (item.is_object() && !list_may_hold(item))
        return "a list of maps";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_property_value(std::string_view key, const Value& v) {
  auto fault = property_value_fault(v);
  if (!fault) return std::nullopt;
  std::string s = "TypeError: property '";
  s += key;
  s += "' cannot hold ";
  s += *fault;
  return s;
}

std::optional<OutsideValueFault> outside_value_fault(const Value& v) {
  using Kind = OutsideValueFault::Kind;
  // The root never goes through `look`, so its own limit is checked here.
  if (auto over = value_over_limit(v)) return OutsideValueFault{Kind::TooLarge, std::move(*over)};
  // Only lists and maps wait in the work list: a long list of scalars is
  // looked at where it stands.
  std::vector<const Value*> work;
  if (v.is_array() || v.is_object()) work.push_back(&v);
  std::optional<OutsideValueFault> fault;
  // Measures an item before queueing it, so whatever waits in the work list is already within the
  // limits; false stops the walk with `fault` set.
  auto look = [&](const Value& item) {
    if (auto over = value_over_limit(item))
      fault = OutsideValueFault{Kind::TooLarge, std::move(*over)};
    else if (item.is_array() || item.is_object())
      work.push_back(&item);
    return !fault;
  };
  while (!work.empty()) {
    const Value* at = work.back();
    work.pop_back();
    if (at->is_array()) {
      for (const Value& item : at->as_array())
        if (!look(item)) return fault;
      continue;
    }
    // The marker is tested when a map is taken off the list, not when it is queued: for a list of
    // a marked map and then an oversized string, TooLarge is reported.
    if (at->find(kTypeKey) != nullptr) return OutsideValueFault{Kind::MarkerKey, {}};
    for (const auto& m : at->as_object())
      if (!look(m.value)) return fault;
  }
  return std::nullopt;
}

std::string marker_key_text(std::string_view what) {
  return std::string(what) +
         " may not hold a map with the key \"__type__\", which marks the database's own values "
         "(NaN, nodes, temporal values)";
}

}  // namespace dadavid::cypher
