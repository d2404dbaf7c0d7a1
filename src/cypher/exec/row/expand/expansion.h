// Walking relationships from the nodes bound in rows.
//
// Adjacency is fetched per input batch, never per row: one neighbour fetch
// per direction over the batch's distinct source ids (and, for variable
// length, per level over the nodes first reached at the level before), then
// every row is walked from memory.
//
// Output order: input rows in order; for each, its matches in adjacency
// order (ascending relationship id), outgoing before incoming for an
// undirected hop; for variable
// length, shorter paths first (the zero-length path, then every one-hop
// path, ...), paths of one length in the order of their parents and then of
// the adjacency lists. A path never uses a relationship twice; nodes may
// repeat.
//
// Not here: the operators that keep a cursor between pulls (ops/expand.cpp,
// ops/expand_chain.cpp).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/eval/eval_env.h"
#include "cypher/exec/row/expand/expand_cursor.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// One hop of every source (ascending) in one direction: per source in the
// order given, its relationships by ascending id, whether they come from the
// snapshot or from storage. Alternatives "A|B" are followed in written order
// within each source (each trimmed of white space, empty ones dropped, a
// repeated one once); a single type is looked up as written. An unknown type yields
// nothing. Storage failures are the store error's text.
Result<std::vector<HopEdge>, std::string> expand_neighbors_batched(
    const core::GraphHandle& graph, const std::vector<uint64_t>& sources,
    const OptionalText& rel_type, bool incoming);

// True when `edge` is bound in the row under one of `names`, as a single
// relationship or inside a list of relationships.
bool edge_bound_in_row(const Row& row, const std::vector<std::string>& names, uint64_t edge);

// Fetches the adjacency of `rows` for `hop`, without the relationships that
// fail its edge tests: the cursor from which `expand_more` makes the output
// rows. `env` must hold the graph.
Result<ExpandCursor, std::string> start_expand(const EvalEnv& env, RowBatch rows,
                                               const ExpandHop& hop);

// Appends output rows of the cursor's batch to `out` until `out` holds
// `max` rows or the batch is done. Making a node or relationship value for a
// path can fail ("node not found: ", "edge not found: " or a store text):
// that ends the expansion.
Result<void, std::string> expand_more(ExpandCursor& cursor, const EvalEnv& env,
                                      const ExpandHop& hop, size_t max, RowBatch& out);

// Every output row of one batch.
Result<RowBatch, std::string> expand_pattern(const EvalEnv& env, RowBatch rows,
                                             const ExpandHop& hop);

// The distinct node ids bound to `var` in the rows, ascending; other slot
// kinds contribute nothing.
std::vector<uint64_t> source_ids(const RowBatch& rows, std::string_view var);

}  // namespace dadavid::cypher
