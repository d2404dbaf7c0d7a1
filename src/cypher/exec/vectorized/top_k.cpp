// Selection of the kept row indices, then a sort of only those.
#include "cypher/exec/vectorized/top_k.h"

#include <algorithm>
#include <numeric>

namespace dadavid::cypher {

// Works on row positions instead of rows: selects the window's k positions, sorts only those and
// cuts the skipped ones from the front, after which the same list reorders each column.
std::vector<size_t> top_k_indices(const VectorizedSortContext& keys, size_t n,
                                  const LimitSpec& limit) {
  std::vector<size_t> indices(n);
  std::iota(indices.begin(), indices.end(), size_t{0});
  if (!limit.has_limit) {
    sort_indices_stable(indices, keys);
    return indices;
  }
  const uint64_t w = limit.window();
  const size_t k = w < n ? static_cast<size_t>(w) : n;
  if (k == 0) return {};
  if (k < n) {
    select_nth_indices(indices, k - 1, keys);
    indices.resize(k);
  }
  sort_indices_stable(indices, keys);
  // Skipped rows must be ranked before they can be dropped: skip 3, count 2 and n 10 select and
  // sort five, then leave two.
  const size_t drop = limit.skip < k ? static_cast<size_t>(limit.skip) : k;
  indices.erase(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(drop));
  return indices;
}

void take_rows_by_index(std::vector<std::vector<uint64_t>>& columns,
                        const std::vector<size_t>& indices) {
  for (auto& column : columns) {
    std::vector<uint64_t> taken;
    taken.reserve(indices.size());
    for (size_t i : indices) taken.push_back(column[i]);
    column = std::move(taken);
  }
}

}  // namespace dadavid::cypher
