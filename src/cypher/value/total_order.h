// The total order over runtime values that completes the partial order of
// compare.h, and the ORDER BY comparison of two sort keys built from both.
//
// Kinds rank maps, nodes, relationships, lists, paths, texts, booleans,
// numbers, null (Cypher's order); the NaN marker is a map but ranks with the
// numbers, after every number, and nodes, relationships and paths, maps to
// the value model, rank as kinds of their own, their values tied. Within a kind:
// false before true, numbers by value (exactly when both fit in signed 64
// bits, else as floats), texts by bytes with a shorter prefix first, lists
// element by element under this order with the shorter list first, and maps
// by `compare_values` where it answers, else tied. So every pair of values
// has an answer: ORDER BY, min() and max() never meet an incomparable pair.
//
// Nothing here fails, and nested lists of any depth are walked with an
// explicit work list, not by recursion.
#pragma once

#include <cstdint>

#include "cypher/value/compare.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// Less, Equal or Greater; never Incomparable.
Ordering compare_values_total(const Value& a, const Value& b);

inline Ordering reverse_ordering(Ordering o) {
  if (o == Ordering::Less) return Ordering::Greater;
  if (o == Ordering::Greater) return Ordering::Less;
  return o;
}

Ordering compare_order_key_slow(const Value& a, const Value& b, bool ascending);

// One ORDER BY key against another: `compare_values` where it answers, else
// `compare_values_total`; a descending key swaps Less and Greater. Inline
// for the commonest keys, two integers of the signed range, which both
// orders compare exactly.
inline Ordering compare_order_key(const Value& a, const Value& b, bool ascending) {
  const bool small_a = a.is_i64() || (a.is_u64() && a.as_u64() <= uint64_t{INT64_MAX});
  const bool small_b = b.is_i64() || (b.is_u64() && b.as_u64() <= uint64_t{INT64_MAX});
  if (small_a && small_b) {
    // Both fit, so their bits read as signed integers are their values.
    const auto x = static_cast<int64_t>(a.as_u64()), y = static_cast<int64_t>(b.as_u64());
    const Ordering o = x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
    return ascending ? o : reverse_ordering(o);
  }
  return compare_order_key_slow(a, b, ascending);
}

}  // namespace dadavid::cypher
