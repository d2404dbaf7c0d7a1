// `PendingDelta`: the structural changes committed since the GraphBLAS
// matrices were last rebuilt or patched, from which they can be patched in
// place instead of rebuilt.
//
// Pairs are node ids, not edge ids: the matrices hold one entry per
// connected (source, destination) pair however many parallel edges there
// are, so a removed pair is re-checked against storage before it is applied.
#pragma once

#include <vector>

#include "core/store/ids.h"
#include "core/store/write_delta.h"

namespace dadavid::core {

struct PendingDelta {
  std::vector<NodeId> new_nodes;        // in commit order
  std::vector<NodePair> added_edges;    // pairs that gained an edge
  std::vector<NodePair> removed_edges;  // pairs that lost an edge
  // A change that cannot be patched happened (a node deletion, a failed
  // rebuild): the next matrices sync rebuilds in full.
  bool needs_full_rebuild = false;

  bool empty() const {
    return new_nodes.empty() && added_edges.empty() && removed_edges.empty() && !needs_full_rebuild;
  }
};

}  // namespace dadavid::core
