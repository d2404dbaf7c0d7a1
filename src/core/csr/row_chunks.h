// Splitting the rows of a CSR structure into consecutive ranges of about
// equal entry counts, each run on a thread of its own: the matrix build
// and the counting kernels sort and walk rows this way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/csr/worker_threads.h"

namespace dadavid::core {

// `fn(first_row, end_row)` runs on up to `threads` threads (on the calling
// thread alone for small inputs); chunk k is [first, end) of the k-th range.
// Fails as run_workers does, when a thread could not start or a chunk threw.
template <class F>
CoreResult<void> for_row_chunks(const std::vector<uint64_t>& offsets, uint32_t threads, F fn) {
  const size_t n = offsets.size() - 1;
  const uint64_t m = offsets.back();
  if (threads <= 1 || m < (1u << 16)) return run_workers(1, [&](uint32_t) { fn(size_t{0}, n); });
  std::vector<std::pair<size_t, size_t>> chunks;
  size_t row = 0;
  for (uint32_t k = 0; k < threads && row < n; ++k) {
    const uint64_t goal = m * (k + 1) / threads;
    size_t end =
        k + 1 == threads
            ? n
            : static_cast<size_t>(std::upper_bound(offsets.begin() + row, offsets.end() - 1, goal) -
                                  offsets.begin());
    end = std::max(end, row + 1);
    chunks.emplace_back(row, std::min(end, n));
    row = std::min(end, n);
  }
  if (row < n) chunks.emplace_back(row, n);
  return run_workers(static_cast<uint32_t>(chunks.size()),
                     [&](uint32_t k) { fn(chunks[k].first, chunks[k].second); });
}

}  // namespace dadavid::core
