// A chain of single hops walked over one input batch: the hops' adjacency
// fetched level by level for the whole batch (one fetch per hop), then each
// row walked depth first, the intermediate variables bound only on the
// finished copy of the row.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/exec/row/expand/expand_cursor.h"

namespace dadavid::cypher {

Result<ChainCursor, std::string> start_chain(const core::GraphHandle& graph, RowBatch rows,
                                             const std::vector<ExpandStep>& steps);

// Appends finished rows until `out` holds `max` rows or the batch is done.
void chain_more(ChainCursor& c, const std::vector<ExpandStep>& steps, size_t max, RowBatch& out);

}  // namespace dadavid::cypher
