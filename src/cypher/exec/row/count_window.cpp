// The count window: a selection of the boundary count, then one scan.
#include "cypher/exec/row/count_window.h"

#include <algorithm>
#include <functional>

namespace dadavid::cypher {

// Finds the count at the window's boundary by a selection on a copy, then scans the untouched
// original so that positions come out ascending. For counts {5, 3, 5, 1}, bound 1 and descending
// order, the boundary is 5 and positions 0 and 2 stay.
std::optional<std::vector<size_t>> top_k_by_count(const std::vector<uint64_t>& counts,
                                                  const CountWindow& window) {
  const size_t n = counts.size();
  if (window.bound == 0 || window.bound >= n) return std::nullopt;
  std::vector<uint64_t> ranked = counts;
  const auto nth = ranked.begin() + static_cast<std::ptrdiff_t>(window.bound - 1);
  if (window.descending) {
    std::nth_element(ranked.begin(), nth, ranked.end(), std::greater<>());
  } else {
    std::nth_element(ranked.begin(), nth, ranked.end());
  }
  const uint64_t boundary = *nth;
  std::vector<size_t> kept;
  for (size_t i = 0; i < n; ++i)
    if (window.descending ? counts[i] >= boundary : counts[i] <= boundary) kept.push_back(i);
  // Ties can keep everything: {2, 2, 1} ascending with bound 2 does.
  if (kept.size() == n) return std::nullopt;
  return kept;
}

}  // namespace dadavid::cypher
