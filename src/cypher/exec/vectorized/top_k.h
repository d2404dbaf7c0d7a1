// Row order of the column paths: the row indices ORDER BY with SKIP and
// LIMIT keeps, by selection and a sort of only the kept ones, and columns
// rebuilt in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "cypher/exec/row/sort_indices.h"

namespace dadavid::cypher {

struct LimitSpec {
  bool has_limit = false;
  uint64_t skip = 0;
  uint64_t count = 0;
  // SKIP + LIMIT, saturating.
  uint64_t window() const { return count > UINT64_MAX - skip ? UINT64_MAX : skip + count; }
};

// The indices of the result rows in result order: the first SKIP + LIMIT of
// the full stable sort without their first SKIP (all of them, sorted, when
// there is no limit).
std::vector<size_t> top_k_indices(const VectorizedSortContext& keys, size_t n,
                                  const LimitSpec& limit);

// Each column's entries at the listed indices, in list order.
void take_rows_by_index(std::vector<std::vector<uint64_t>>& columns,
                        const std::vector<size_t>& indices);

}  // namespace dadavid::cypher
