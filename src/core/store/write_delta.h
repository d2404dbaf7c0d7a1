// `WriteDelta`: what one write transaction changed, gathered while it runs
// and published to the in-memory views after its commit.
#pragma once

#include <utility>
#include <vector>

#include "core/store/ids.h"

namespace dadavid::core {

using NodePair = std::pair<NodeId, NodeId>;

struct WriteDelta {
  std::vector<NodeId> new_nodes;
  std::vector<NodeId> changed_nodes;
  std::vector<NodePair> added_edges;  // (source, destination) of created edges
  std::vector<EdgeId> new_edges;
  std::vector<EdgeId> changed_edges;
  std::vector<NodePair> removed_edges;
  // A change only a full rebuild absorbs (a node deletion, for one).
  bool needs_full_rebuild = false;

  bool empty() const {
    return new_nodes.empty() && changed_nodes.empty() && added_edges.empty() && new_edges.empty() &&
           changed_edges.empty() && removed_edges.empty() && !needs_full_rebuild;
  }
};

}  // namespace dadavid::core
