// Subscripts and slices.
#include "cypher/eval/subscript.h"

#include <algorithm>

#include "cypher/eval/messages.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/utf8_chars.h"

namespace dadavid::cypher {
namespace {

// Evaluates subscripts and slices on values already computed. A subscript is dispatched by the
// type of the index first, then of the base, and ends in a list element, a map entry, null or an
// error. A slice turns both bounds into positions within the length before cutting, so it has no
// error result. A string can be sliced but not subscripted by a number.
std::string_view kind_for_integer_index(const Value& base) {
  if (base.is_bool()) return "Boolean";
  if (base.is_number()) return "Number";
  if (base.is_string()) return "String";
  return "value";
}

EvalResult list_element(const Value& list, const Value& index) {
  auto i = read_i64(index);
  if (!i) return err(msg::index_got_float(index));
  int64_t n = static_cast<int64_t>(list.size());
  // With three elements, -1 becomes 2, while -4 becomes -1 and gives null below. Adding a length
  // to a negative index cannot overflow.
  int64_t pos = *i < 0 ? *i + n : *i;
  if (pos < 0 || pos >= n) return Value();
  return list.as_array()[static_cast<size_t>(pos)];
}

Value map_entry(const Value& base, std::string_view key) {
  std::string_view marker = type_marker(base);
  const Value* map = &base;
  // Nodes and relationships keep their own fields beside "properties", so the key is looked up
  // only inside that map; without one the answer is null.
  if (marker == kNodeMarker || marker == kEdgeMarker) {
    map = base.find("properties");
    if (!map) return Value();
  }
  const Value* v = map_get(*map, key);
  return v ? *v : Value();
}

// A slice bound as a position in 0..n: none (absent or no integer) gives
// `absent`; a negative integer counts from the end, floored at 0.
size_t slice_position(const std::optional<Value>& bound, size_t n, size_t absent) {
  if (!bound) return absent;
  auto i = read_i64(*bound);
  if (!i) return absent;
  // Compared as unsigned 64-bit, so a huge bound is capped at n instead of being narrowed first.
  if (*i >= 0) return std::min(static_cast<uint64_t>(*i), static_cast<uint64_t>(n));
  // -i cannot overflow here: -2^63 is below -n for every n, so both branches
  // reach 0 without negating it.
  uint64_t back = *i == INT64_MIN ? UINT64_MAX : static_cast<uint64_t>(-*i);
  // For n = 5, -2 gives 3 and -7 gives 0.
  return back >= n ? 0 : n - static_cast<size_t>(back);
}

}  // namespace

EvalResult subscript_value(const Value& base, const Value& index) {
  // Tested before any type check, so a null index into a non-list is null, not an error.
  if (base.is_null() || index.is_null()) return Value();
  if (index.is_number()) {
    if (!base.is_array()) return err(msg::cannot_index_into(kind_for_integer_index(base)));
    return list_element(base, index);
  }
  if (index.is_string()) {
    if (base.is_array()) return err(msg::index_got_string(index.as_string()));
    if (base.is_object()) return map_entry(base, index.as_string());
    return Value();
  }
  if (!base.is_array()) return Value();
  if (index.is_bool()) return err(msg::index_got_boolean(index.as_bool()));
  if (index.is_array()) return err(std::string(msg::kIndexGotList));
  return err(std::string(msg::kIndexGotMap));
}

Value slice_value(const Value& base, const std::optional<Value>& start,
                  const std::optional<Value>& end) {
  if ((start && start->is_null()) || (end && end->is_null()) || base.is_null()) return Value();
  if (base.is_string()) {
    std::string_view s = base.as_string();
    size_t n = char_count(s);
    size_t from = slice_position(start, n, 0);
    // Raising the end to the start makes a reversed range empty: [3..1] on five characters gives 3
    // and 3.
    size_t to = std::max(from, slice_position(end, n, n));
    return Value(char_slice(s, from, to));
  }
  if (base.is_array()) {
    const auto& items = base.as_array();
    size_t n = items.size();
    size_t from = slice_position(start, n, 0);
    // Besides emptying reversed ranges, this keeps the iterator pair below in order.
    size_t to = std::max(from, slice_position(end, n, n));
    if (from == 0 && to == n) return base;
    return Value::array(json::Items(items.begin() + from, items.begin() + to));
  }
  return Value();
}

}  // namespace dadavid::cypher
