// Building the adjacency of a batch from grouped neighbour lists.
#include "cypher/exec/row/expand/adjacency.h"

#include <algorithm>
#include <limits>

namespace dadavid::cypher {

void AdjacencyMap::add_runs(const std::vector<const std::vector<HopEdge>*>& directions) {
  std::vector<size_t> pos(directions.size(), 0);
  for (;;) {
    // The smallest source still waiting in any list: lists are grouped by
    // ascending source, so its runs are at the fronts.
    uint64_t source = std::numeric_limits<uint64_t>::max();
    bool any = false;
    for (size_t i = 0; i < directions.size(); ++i) {
      if (pos[i] < directions[i]->size()) {
        source = std::min(source, (*directions[i])[pos[i]].source);
        any = true;
      }
    }
    if (!any) return;
    const bool fresh = !index_.contains(source);
    const size_t begin = pairs_.size();
    for (size_t i = 0; i < directions.size(); ++i) {
      const std::vector<HopEdge>& list = *directions[i];
      for (; pos[i] < list.size() && list[pos[i]].source == source; ++pos[i]) {
        if (!fresh) continue;
        const HopEdge& h = list[pos[i]];
        const HopPair pair{h.edge, h.neighbour};
        if (i > 0 && h.neighbour == source &&
            std::find(pairs_.begin() + static_cast<std::ptrdiff_t>(begin), pairs_.end(), pair) !=
                pairs_.end())
          continue;
        pairs_.push_back(pair);
      }
    }
    if (fresh) index_.emplace(source, std::make_pair(begin, pairs_.size() - begin));
  }
}

}  // namespace dadavid::cypher
