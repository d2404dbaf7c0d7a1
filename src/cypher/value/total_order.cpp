// The total order, one loop over nested lists.
#include "cypher/value/total_order.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

// Kind ranks, lowest first. The NaN and infinity markers take the rank of
// the numbers.
enum Rank : uint8_t { kMap, kList, kText, kBoolean, kNumber, kNull };

Rank rank_of(const Value& v) {
  switch (v.kind()) {
    case json::Kind::Object:
      return is_nan_value(v) || infinity_of(v) ? kNumber : kMap;
    case json::Kind::Array:
      return kList;
    case json::Kind::String:
      return kText;
    case json::Kind::Bool:
      return kBoolean;
    case json::Kind::Null:
      return kNull;
    default:
      return kNumber;
  }
}

template <class T>
Ordering three_way(const T& x, const T& y) {
  return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
}

// Two integers in the signed range compare exactly: 2^53 and 2^53 + 1 differ here but would tie as
// doubles. Otherwise both sides are read as doubles, so 2 and 2.0 tie.
Ordering compare_numbers_total(const Value& a, const Value& b) {
  std::optional<int64_t> x = read_i64(a), y = read_i64(b);
  if (x && y) return three_way(*x, *y);
  const double p = a.to_double(), q = b.to_double();
  if (p < q) return Ordering::Less;
  if (q < p) return Ordering::Greater;
  return Ordering::Equal;
}

// Everything but a pair of lists.
Ordering compare_flat(const Value& a, const Value& b) {
  // Different ranks settle the order without looking at the contents, so the text "9" comes before
  // the number 1.
  const Rank ra = rank_of(a), rb = rank_of(b);
  if (ra != rb) return ra < rb ? Ordering::Less : Ordering::Greater;
  switch (ra) {
    case kNull:
      return Ordering::Equal;
    case kBoolean:
      return three_way(a.as_bool(), b.as_bool());
    case kText:
      return three_way(a.as_string(), b.as_string());
    case kNumber: {
      const bool nan_a = is_nan_value(a), nan_b = is_nan_value(b);
      // NaN has to be settled before the next step, because float_of gives none for it and the
      // result is dereferenced. Two NaNs tie; one NaN follows even positive infinity.
      if (nan_a || nan_b)
        return nan_a == nan_b ? Ordering::Equal : (nan_a ? Ordering::Greater : Ordering::Less);
      // A map that reaches this point is an infinity marker, which float_of turns into a double.
      if (a.is_object() || b.is_object()) return three_way(*float_of(a), *float_of(b));
      return compare_numbers_total(a, b);
    }
    case kMap: {
      Ordering o = compare_values(a, b);
      return o == Ordering::Incomparable ? Ordering::Equal : o;
    }
    case kList:
      break;  // handled by the caller
  }
  return Ordering::Equal;
}

// A pair of lists being compared, and the position of the next pair of
// elements.
struct Frame {
  const json::Items* a;
  const json::Items* b;
  size_t next;
};

}  // namespace

Ordering compare_values_total(const Value& a, const Value& b) {
  if (!a.is_array() || !b.is_array()) return compare_flat(a, b);
  std::vector<Frame> frames;
  frames.push_back({&a.as_array(), &b.as_array(), 0});
  while (!frames.empty()) {
    Frame& f = frames.back();
    const size_t i = f.next;
    if (i == f.a->size() || i == f.b->size()) {
      // Every pair of the shorter length tied: the shorter list first.
      if (f.a->size() != f.b->size())
        return f.a->size() < f.b->size() ? Ordering::Less : Ordering::Greater;
      frames.pop_back();
      continue;
    }
    // Advance before the push below: growing the vector can invalidate f. x and y stay usable, as
    // they refer to list elements and not to frames.
    ++f.next;
    const Value& x = (*f.a)[i];
    const Value& y = (*f.b)[i];
    if (x.is_array() && y.is_array()) {
      frames.push_back({&x.as_array(), &y.as_array(), 0});
      continue;
    }
    Ordering o = compare_flat(x, y);
    // The first difference at any depth decides the whole comparison: [1, [2, 9]] against [1, [3]]
    // is Less at 2 against 3, and the inner lengths are never reached.
    if (o != Ordering::Equal) return o;
  }
  return Ordering::Equal;
}

Ordering compare_order_key_slow(const Value& a, const Value& b, bool ascending) {
  Ordering o = compare_values(a, b);
  if (o == Ordering::Incomparable) o = compare_values_total(a, b);
  // Reversal comes after the fallback, so it covers both orders: a number against null is Less in
  // the total order and becomes Greater when descending, putting null first.
  return ascending ? o : reverse_ordering(o);
}

}  // namespace dadavid::cypher
