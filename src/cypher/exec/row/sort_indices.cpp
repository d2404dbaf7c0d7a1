// Sorting and selecting row positions by key columns.
#include "cypher/exec/row/sort_indices.h"

#include <algorithm>

#include "cypher/value/total_order.h"

namespace dadavid::cypher {

Ordering compare_sort_indices(const VectorizedSortContext& context, size_t i, size_t j) {
  for (const VectorizedSortKey& key : context.keys) {
    Ordering o = compare_order_key(key.column[i], key.column[j], key.ascending);
    if (o != Ordering::Equal) return o;
  }
  if (i == j) return Ordering::Equal;
  return i < j ? Ordering::Less : Ordering::Greater;
}

namespace {
struct PositionLess {
  const VectorizedSortContext& context;
  bool operator()(size_t i, size_t j) const {
    return compare_sort_indices(context, i, j) == Ordering::Less;
  }
};
}  // namespace

// A merge sort: it stays within bounds even for the few value pairs
// (integers and floats beyond 2^53) where ties are not transitive.
void sort_indices_stable(std::vector<size_t>& positions, const VectorizedSortContext& context) {
  std::stable_sort(positions.begin(), positions.end(), PositionLess{context});
}

// A heap selection, for the same reason: a quickselect's unguarded
// partition could run past the ends on such pairs.
void select_nth_indices(std::vector<size_t>& positions, size_t n,
                        const VectorizedSortContext& context) {
  if (n >= positions.size()) return;
  const auto middle = positions.begin() + static_cast<std::ptrdiff_t>(n + 1);
  std::partial_sort(positions.begin(), middle, positions.end(), PositionLess{context});
}

}  // namespace dadavid::cypher
