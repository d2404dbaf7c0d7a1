// Counting closed directed triangles (a)-[T1]->(b)-[T2]->(c)-[T3]->(a) on
// the CSR snapshot: every combination of three distinct edges, each
// rotation of a cycle a match of its own and parallel edges multiplying
// the count, with an optional type per side and label per corner.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/algo/node_masks.h"
#include "core/csr/csr_snapshot.h"
#include "core/errors.h"
#include "core/graph_handle.h"

namespace dadavid::core {

struct TriangleSpec {
  std::optional<std::string> type1, type2, type3;  // sides a->b, b->c, c->a
  std::optional<std::string> label_a, label_b, label_c;
};

CoreResult<uint64_t> count_triangles(const GraphHandle& h, const TriangleSpec& spec);

// The same count restricted to the triangles whose corner a is one of
// `anchors` (node ids, each counted as often as it is listed; ids without a
// node count nothing). Costs the edges around the anchors, not the graph:
// for a few anchors the whole-graph sorted adjacency is not worth building.
// `spec.label_a` is not tested: the anchors are taken as given.
CoreResult<uint64_t> count_anchored_triangles(const GraphHandle& h, const TriangleSpec& spec,
                                              std::span<const NodeId> anchors);

// The kernel of the anchored count on a snapshot: `anchors` are rows, the
// masks restrict corners b and c (null: no restriction); runs of anchors go
// to up to `threads` threads when the work is large enough.
CoreResult<uint64_t> count_anchored_triangles_in(
    const CsrSnapshot& snap, std::optional<EdgeTypeId> t1, std::optional<EdgeTypeId> t2,
    std::optional<EdgeTypeId> t3, std::span<const uint32_t> anchors, const NodeMask* mask_b,
    const NodeMask* mask_c, uint32_t threads = 1);

// The count proper on a snapshot, with resolved side types and corner
// masks (null: no restriction), on up to `threads` threads.
CoreResult<uint64_t> count_triangles_in(const CsrSnapshot& snap, std::optional<EdgeTypeId> t1,
                                        std::optional<EdgeTypeId> t2, std::optional<EdgeTypeId> t3,
                                        const std::array<const NodeMask*, 3>& corner,
                                        uint32_t threads = 1);

// Per row, its edges (far row, edge id) sorted by far row then edge id, so
// parallel edges to one row lie together.
struct SortedAdjacency {
  struct Entry {
    uint32_t row;
    EdgeId edge;
  };
  std::vector<uint64_t> offsets;  // n + 1
  std::vector<Entry> entries;
};

// The outgoing edges of every row (of one type when `filter`).
CoreResult<SortedAdjacency> build_sorted_out_adjacency(const CsrSnapshot& snap, bool filter,
                                                       EdgeTypeId type, uint32_t threads = 1);
// The incoming edges of every row, each under its target with its source.
CoreResult<SortedAdjacency> build_sorted_in_adjacency(const CsrSnapshot& snap, bool filter,
                                                      EdgeTypeId type, uint32_t threads = 1);

}  // namespace dadavid::core
