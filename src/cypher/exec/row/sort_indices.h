// ORDER BY over result rows held column-wise, for executors that keep one
// list of values per sort key instead of rows: rows are named by their
// position in the columns, and positions are sorted or selected without
// moving any value.
//
// Positions compare key by key with `compare_order_key`, each key in its
// own direction; when every key ties the lower position comes first, so two
// different positions never tie and a selection of the first k gives
// exactly the first k of the full sort.
#pragma once

#include <cstddef>
#include <vector>

#include "cypher/value/compare.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct VectorizedSortKey {
  bool ascending = true;
  std::vector<Value> column;  // one entry per row
};

// The sort keys in ORDER BY order; every column as long as the row count.
struct VectorizedSortContext {
  std::vector<VectorizedSortKey> keys;
};

// Less or Greater for two different positions, Equal only for i == j.
Ordering compare_sort_indices(const VectorizedSortContext& context, size_t i, size_t j);

// Orders `positions` by `compare_sort_indices`.
void sort_indices_stable(std::vector<size_t>& positions, const VectorizedSortContext& context);

// Moves into `positions[n]` the position a full sort would put there, with
// every position that orders before it in front of it and every other one
// behind it. Requires n < positions.size(). Takes O(size x log n) steps, so
// a small n over many rows stays cheap.
void select_nth_indices(std::vector<size_t>& positions, size_t n,
                        const VectorizedSortContext& context);

}  // namespace dadavid::cypher
