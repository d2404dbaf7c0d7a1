// Equality and ordering, each a loop over the data rather than a recursion.
#include "cypher/value/compare.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {
namespace {

constexpr uint64_t kMaxI64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// An integer that reads as a signed 64-bit integer. Larger unsigned integers
// are compared like floats.
bool fits_i64(const Value& v) {
  return v.is_i64() || (v.is_u64() && v.as_u64() <= kMaxI64);
}

int64_t as_fitting_i64(const Value& v) {
  return v.is_i64() ? v.as_i64() : static_cast<int64_t>(v.as_u64());
}

bool numbers_equal(const Value& a, const Value& b) {
  if (fits_i64(a) && fits_i64(b)) return as_fitting_i64(a) == as_fitting_i64(b);
  return a.to_double() == b.to_double();
}

template <class T>
Ordering order_of(const T& x, const T& y) {
  return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
}

Ordering compare_numbers(const Value& a, const Value& b) {
  if (fits_i64(a) && fits_i64(b)) return order_of(as_fitting_i64(a), as_fitting_i64(b));
  double x = a.to_double(), y = b.to_double();
  if (std::isnan(x) || std::isnan(y)) return Ordering::Incomparable;
  return order_of(x, y);
}

const Value* string_entry(const Value& map, std::string_view key) {
  const Value* v = map.find(key);
  return v && v->is_string() ? v : nullptr;
}

// The "__type__" text of a map, or none when it has no string there.
const Value* type_entry(const Value& map) {
  const Value* v = map.marker();
  return v && v->is_string() ? v : nullptr;
}

bool is_nan_map(const Value* marker) {
  return marker && marker->is_string() && marker->as_string() == kNaNMarker;
}

// Two maps of which at least one holds "__type__": by the sort keys when the
// kinds agree (both absent or the same text) and both hold a sort key, else
// strictly.
bool marked_maps_equal(const Value& a, const Value& b) {
  const Value* ta = type_entry(a);
  const Value* tb = type_entry(b);
  bool same_kind = (!ta && !tb) || (ta && tb && ta->as_string() == tb->as_string());
  const Value* ka = string_entry(a, kSortKeyKey);
  const Value* kb = string_entry(b, kSortKeyKey);
  if (same_kind && ka && kb) return ka->as_string() == kb->as_string();
  return structurally_equal(a, b);
}

using json::detail::same_text;

// Equality is a three-valued AND over the pairs of a parallel walk of both
// values, in which any false decides at once; the order of the walk cannot
// change the answer. Shallow values are walked by recursion, which is the
// fast way; below `kRecursionDepth` levels the walk goes on with an explicit
// work list, so no depth of data reaches the call stack.
constexpr int kRecursionDepth = 48;

using Pair = std::pair<const Value*, const Value*>;

Truth equal_walk(const Value& a, const Value& b);

inline bool equal_element(const Value& a, const Value& b, int depth, bool& saw_null);

// One pair: its answer, with `saw_null` set for a null somewhere below.
// Returns false as soon as anything differs.
bool equal_pair(const Value& a, const Value& b, int depth, bool& saw_null) {
  json::Kind ka = a.kind(), kb = b.kind();
  if (ka == json::Kind::Null || kb == json::Kind::Null) {
    saw_null = true;
    return true;
  }
  if (ka == json::Kind::Object || kb == json::Kind::Object) {
    const Value* ma = a.marker();
    const Value* mb = b.marker();
    if (is_nan_map(ma) || is_nan_map(mb)) return false;
    if (ka != kb) return false;
    if (ma || mb) return marked_maps_equal(a, b);
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return false;
    if (depth >= kRecursionDepth) {
      Truth t = equal_walk(a, b);
      if (t == Truth::Null) saw_null = true;
      return t != Truth::False;
    }
    // Both are sorted by key, so equal sizes with a key missing on one side
    // show as a differing key at some position. Keys and values are checked
    // in one pass: a differing key and a false pair both give false, so
    // the order of the checks cannot change the answer.
    for (size_t i = 0; i < x.size(); ++i) {
      if (!same_text(x[i].key, y[i].key)) return false;
      if (!equal_element(x[i].value, y[i].value, depth + 1, saw_null)) return false;
    }
    return true;
  }
  if (ka == json::Kind::Array && kb == json::Kind::Array) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    if (depth >= kRecursionDepth) {
      Truth t = equal_walk(a, b);
      if (t == Truth::Null) saw_null = true;
      return t != Truth::False;
    }
    for (size_t i = 0; i < x.size(); ++i)
      if (!equal_element(x[i], y[i], depth + 1, saw_null)) return false;
    return true;
  }
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (ka == json::Kind::String && kb == json::Kind::String) return a.same_string(b);
  if (ka == json::Kind::Bool && kb == json::Kind::Bool) return a.as_bool() == b.as_bool();
  return false;  // different kinds
}

// Element pairs of two scalars of one kind, the bulk of any list or map,
// are answered in the loop without a call; everything else recurses.
inline bool equal_element(const Value& a, const Value& b, int depth, bool& saw_null) {
  json::Kind k = a.kind();
  if (k == b.kind()) {
    switch (k) {
      case json::Kind::Bool:
        return a.as_bool() == b.as_bool();
      case json::Kind::U64:
        return numbers_equal(a, b);  // above 2^63 - 1 as doubles
      case json::Kind::I64:
        return a.as_i64() == b.as_i64();
      case json::Kind::F64:
        return a.as_f64() == b.as_f64();
      case json::Kind::String:
        return a.same_string(b);
      default:
        break;
    }
  }
  return equal_pair(a, b, depth, saw_null);
}

// The same answer over an explicit work list: a pair either decides (false),
// or is null, or pushes its element pairs.
enum class Step : uint8_t { True, False, Null };

Step equality_step(const Value& a, const Value& b, std::vector<Pair>& work) {
  if (a.is_null() || b.is_null()) return Step::Null;
  if (a.is_object() || b.is_object()) {
    const Value* ma = a.marker();
    const Value* mb = b.marker();
    if (is_nan_map(ma) || is_nan_map(mb)) return Step::False;
    if (!a.is_object() || !b.is_object()) return Step::False;
    if (ma || mb) return marked_maps_equal(a, b) ? Step::True : Step::False;
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return Step::False;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].key != y[i].key) return Step::False;
    for (size_t i = x.size(); i-- > 0;) work.emplace_back(&x[i].value, &y[i].value);
    return Step::True;
  }
  if (a.is_array() && b.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return Step::False;
    for (size_t i = x.size(); i-- > 0;) work.emplace_back(&x[i], &y[i]);
    return Step::True;
  }
  if (a.is_number() && b.is_number()) return numbers_equal(a, b) ? Step::True : Step::False;
  return structurally_equal(a, b) ? Step::True : Step::False;
}

Truth equal_walk(const Value& a, const Value& b) {
  std::vector<Pair> work;
  Step first = equality_step(a, b, work);
  if (first == Step::False) return Truth::False;
  bool saw_null = first == Step::Null;
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    Step s = equality_step(*x, *y, work);
    if (s == Step::False) return Truth::False;
    if (s == Step::Null) saw_null = true;
  }
  return saw_null ? Truth::Null : Truth::True;
}

}  // namespace

Truth values_equal_truth(const Value& a, const Value& b) {
  bool saw_null = false;
  if (!equal_pair(a, b, 0, saw_null)) return Truth::False;
  return saw_null ? Truth::Null : Truth::True;
}

Value values_equal(const Value& a, const Value& b) {
  return truth_value(values_equal_truth(a, b));
}

Ordering compare_values(const Value& a_in, const Value& b_in) {
  const Value* a = &a_in;
  const Value* b = &b_in;
  // A list comparison is decided by its first unequal pair, so it continues
  // with that pair in the same loop instead of recursing.
  for (;;) {
    if (a->is_null() || b->is_null()) return Ordering::Incomparable;
    if (a->is_bool() && b->is_bool()) return order_of(a->as_bool(), b->as_bool());
    if (a->is_number() && b->is_number()) return compare_numbers(*a, *b);
    if (a->is_string() && b->is_string()) {
      int c = a->as_string().compare(b->as_string());
      return c < 0 ? Ordering::Less : (c > 0 ? Ordering::Greater : Ordering::Equal);
    }
    if (a->is_array() && b->is_array()) {
      const auto& x = a->as_array();
      const auto& y = b->as_array();
      size_t n = std::min(x.size(), y.size());
      size_t i = 0;
      for (; i < n; ++i) {
        Truth t = values_equal_truth(x[i], y[i]);
        if (t == Truth::True) continue;
        if (t == Truth::Null) return Ordering::Incomparable;
        break;
      }
      if (i == n) return order_of(x.size(), y.size());
      a = &x[i];
      b = &y[i];
      continue;
    }
    // The infinities order among the numbers, as the doubles they are.
    if (auto x = float_of(*a))
      if (auto y = float_of(*b)) return order_of(*x, *y);
    if (a->is_object() && b->is_object()) {
      const Value* ta = type_entry(*a);
      const Value* tb = type_entry(*b);
      if (!ta || !tb || ta->as_string() != tb->as_string()) return Ordering::Incomparable;
      const Value* ka = string_entry(*a, kSortKeyKey);
      const Value* kb = string_entry(*b, kSortKeyKey);
      if (!ka || !kb) return Ordering::Incomparable;
      int c = ka->as_string().compare(kb->as_string());
      return c < 0 ? Ordering::Less : (c > 0 ? Ordering::Greater : Ordering::Equal);
    }
    return Ordering::Incomparable;
  }
}

Truth compare_truth(const Value& a, const Value& b, Comparison op) {
  if (a.is_null() || b.is_null()) return Truth::Null;
  if (op == Comparison::Eq) return values_equal_truth(a, b);
  if (op == Comparison::Ne) {
    Truth t = values_equal_truth(a, b);
    return t == Truth::Null ? t : (t == Truth::True ? Truth::False : Truth::True);
  }
  bool nan_a = is_nan_map(a.marker());
  bool nan_b = is_nan_map(b.marker());
  if (nan_a || nan_b) {
    const Value& other = nan_a ? b : a;
    return float_of(other) || is_nan_value(other) ? Truth::False : Truth::Null;
  }
  Ordering o = compare_values(a, b);
  if (o == Ordering::Incomparable) return Truth::Null;
  bool r = false;
  switch (op) {
    case Comparison::Lt:
      r = o == Ordering::Less;
      break;
    case Comparison::Gt:
      r = o == Ordering::Greater;
      break;
    case Comparison::Le:
      r = o != Ordering::Greater;
      break;
    case Comparison::Ge:
      r = o != Ordering::Less;
      break;
    default:
      break;
  }
  return r ? Truth::True : Truth::False;
}

bool labels_contain(const std::vector<std::string>& labels, std::string_view label) {
  for (const auto& l : labels)
    if (l == label) return true;
  return false;
}

}  // namespace dadavid::cypher
