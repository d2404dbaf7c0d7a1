// One breadth-first search over the adjacency matrix, level by level: each
// step is one masked product (the rows that an edge from the last level
// reaches and that are not yet visited) and one merge into the visited set.
//
// Only the last level goes into the product: every earlier row is already
// visited, so its edges can only reach rows the mask removes, and the rows
// found are exactly those the whole visited set would give.
//
// Used by the centralities, the shortest path and the seed expansion.
#pragma once

#include <cstdint>
#include <vector>

#include "core/graphblas/graph_matrices.h"
#include "core/graphblas/grb.h"

namespace dadavid::core {

// The descriptors of searches run on a kernel's worker threads: each call
// then runs on the worker alone, and no worker starts a thread team of the
// matrix library (which, short of memory, ends the process). Made on the
// calling thread before the workers start, shared by them read-only.
struct WorkerSearchDescriptors {
  GrbDescriptor masked_product;  // the complemented structural mask, A transposed
  GrbDescriptor plain;

  static GrbResult<WorkerSearchDescriptors> make();
};

class LevelSearch {
 public:
  // Starts with the given rows visited (at level 0). With `on_worker`, the
  // steps use its descriptors.
  static GrbResult<LevelSearch> start(const GraphMatrices& m, const std::vector<GrB_Index>& sources,
                                      const WorkerSearchDescriptors* on_worker = nullptr);

  // The rows first reached at the next level, ascending; empty when the
  // search has ended. Does not yet merge them into the visited set.
  GrbResult<std::vector<GrB_Index>> find_next();
  // Merges the rows of the last `find_next` into the visited set and makes
  // them the last level.
  GrbResult<void> merge_next();
  // Visits the given rows (a subset of the last `find_next`) instead of
  // all of them, for callers that stop part way through a level.
  GrbResult<void> merge_rows(const std::vector<GrB_Index>& rows, int32_t value);

  const GrbVector& visited() const { return visited_; }

 private:
  LevelSearch() = default;
  const GraphMatrices* m_ = nullptr;
  const WorkerSearchDescriptors* on_worker_ = nullptr;
  GrbVector visited_;
  GrbVector frontier_;
  GrbVector next_;
};

}  // namespace dadavid::core
