// The two path searches and their backward path rebuilds.
#include "core/algo/shortest_paths.h"

#include <cmath>

#include "core/algo/level_search.h"
#include "core/csr/build_csr.h"
#include "core/csr/worker_threads.h"
#include "core/graphblas/matrices_gate.h"
#include "core/store/reads.h"

namespace dadavid::core {

namespace {

constexpr double kPathTolerance = 1e-9;

NodePath to_node_ids(const GraphMatrices& m, std::vector<uint32_t> rows) {
  NodePath path;
  path.reserve(rows.size());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) path.push_back(m.node_ids[*it]);
  return path;
}

CoreResult<double> stored_edge_weight(const GraphStorage& s, EdgeId edge) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  auto rec = DADAVID_TRY(get_edge_record(s, txn, edge));
  if (!rec) return 1.0;
  json::Value props = DADAVID_TRY(decode_props(rec->props));
  return edge_weight_of(props);
}

// The path from a node to itself: the node alone when it exists. An id that
// names no node (never created, or deleted) has no path, not even to itself.
CoreResult<std::optional<NodePath>> path_to_itself(const GraphStorage& s, NodeId node) {
  if (!DADAVID_TRY(load_node_record(s, node))) return std::optional<NodePath>{};
  return std::optional<NodePath>(NodePath{node});
}

// Only the rows whose distance changed in a pass feed the next one: the
// others were already relaxed, so the distances after every pass equal
// those of relaxing the whole distance vector, bit for bit.
}  // namespace

GrbResult<Distances> weighted_distances(const GraphMatrices& m, uint32_t src_row) {
  const uint64_t n = m.node_count;
  Distances d{std::vector<double>(n, 0.0), std::vector<uint8_t>(n, 0)};
  d.reached[src_row] = 1;
  GrbVector frontier = DADAVID_TRY(new_vector(m.context, GrB_FP64, n));
  DADAVID_TRY(
      grb_check(GrB_Vector_setElement_FP64(frontier.get(), 0.0, src_row), "GrB_Vector_setElement"));
  std::vector<GrB_Index> improved;
  std::vector<double> improved_dist;
  for (uint64_t pass = 1; pass <= n; ++pass) {
    if (cancel_requested()) return err(GrbError{std::string(kCancelledMessage)});
    GrbVector t = DADAVID_TRY(new_vector(m.context, GrB_FP64, n));
    DADAVID_TRY(grb_check(GrB_mxv(t.get(), nullptr, nullptr, GrB_MIN_PLUS_SEMIRING_FP64,
                                  m.weighted->get(), frontier.get(), GrB_DESC_T0),
                          "GrB_mxv"));
    const auto found = DADAVID_TRY(vector_tuples_f64(t));
    improved.clear();
    improved_dist.clear();
    bool changed = false;
    for (size_t k = 0; k < found.indices.size(); ++k) {
      const GrB_Index j = found.indices[k];
      const double x = found.values[k];
      if (!d.reached[j]) {
        d.reached[j] = 1;
        changed = true;
      } else if (x < d.dist[j]) {
        if (std::fabs(d.dist[j] - x) > kPathTolerance) changed = true;
      } else {
        continue;
      }
      d.dist[j] = x;
      improved.push_back(j);
      improved_dist.push_back(x);
    }
    if (!changed || improved.empty()) break;
    frontier = DADAVID_TRY(new_vector(m.context, GrB_FP64, n));
    DADAVID_TRY(
        grb_check(GrB_Vector_build_FP64(frontier.get(), improved.data(), improved_dist.data(),
                                        improved.size(), GrB_MIN_FP64),
                  "GrB_Vector_build"));
  }
  return d;
}

CoreResult<std::vector<AdjEntry>> read_adjacency_in_txn(const GraphStorage& s, NodeId node) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return read_adj_entries(s, txn, node, AdjDirection::Incoming);
}

CoreResult<std::optional<NodePath>> shortest_path(const GraphHandle& h, NodeId src, NodeId dst) {
  if (src == dst) return path_to_itself(*h.storage, src);
  std::optional<NodePath> path;
  DADAVID_TRY(with_current_matrices(
      h, {}, false, [&](const GraphMatrices& m, const CsrSnapshot&) -> CoreResult<void> {
        path = DADAVID_TRY(shortest_path_bfs(h, src, dst, m));
        return {};
      }));
  return path;
}

CoreResult<std::optional<WeightedPath>> weighted_shortest_path(const GraphHandle& h, NodeId src,
                                                               NodeId dst) {
  std::optional<WeightedPath> path;
  DADAVID_TRY(with_current_matrices(
      h, {false, true}, false, [&](const GraphMatrices& m, const CsrSnapshot&) -> CoreResult<void> {
        path = DADAVID_TRY(weighted_shortest_path_run(h, src, dst, m));
        return {};
      }));
  return path;
}

CoreResult<std::optional<NodePath>> shortest_path_bfs(const GraphHandle& h, NodeId src, NodeId dst,
                                                      const GraphMatrices& m) {
  using Answer = std::optional<NodePath>;
  const auto src_row = m.index_of(src), dst_row = m.index_of(dst);
  if (!src_row || !dst_row) return Answer{};
  const uint64_t n = m.node_count;
  std::vector<int64_t> level(n, -1);  // -1: not visited
  level[*src_row] = 0;
  if (*src_row != *dst_row) {
    LevelSearch search = DADAVID_TRY(LevelSearch::start(m, {*src_row}));
    bool reached = false;
    for (uint64_t L = 1; L <= n && !reached; ++L) {
      DADAVID_TRY(check_kernel_cancelled());
      const auto next = DADAVID_TRY(search.find_next());
      if (next.empty()) return Answer{};
      for (GrB_Index i : next) {
        level[i] = static_cast<int64_t>(L);
        reached = reached || i == *dst_row;
      }
      DADAVID_TRY(search.merge_next());
    }
    if (!reached) return Answer{};
  }
  // Backwards: at each step the first stored in-edge from a row one level
  // closer to the source. Levels fall by one per step, so the walk ends.
  std::vector<uint32_t> rows{*dst_row};
  uint32_t current = *dst_row;
  while (current != *src_row) {
    const auto entries = DADAVID_TRY(read_adjacency_in_txn(*h.storage, m.node_ids[current]));
    std::optional<uint32_t> step;
    for (const AdjEntry& e : entries) {
      const auto row = m.index_of(e.neighbour);
      if (row && level[*row] >= 0 && level[*row] == level[current] - 1) {
        step = *row;
        break;
      }
    }
    if (!step) return Answer{};
    rows.push_back(*step);
    current = *step;
  }
  return Answer{to_node_ids(m, std::move(rows))};
}

CoreResult<std::optional<WeightedPath>> weighted_shortest_path_run(const GraphHandle& h, NodeId src,
                                                                   NodeId dst,
                                                                   const GraphMatrices& m) {
  using Answer = std::optional<WeightedPath>;
  if (src == dst) {
    std::optional<NodePath> alone = DADAVID_TRY(path_to_itself(*h.storage, src));
    if (!alone) return Answer{};
    return Answer{WeightedPath{std::move(*alone), 0.0}};
  }
  if (!m.weighted)
    return err(CoreError::invalid_argument(
        "Dijkstra needs the weight matrix; the matrices were materialized without it"));
  const auto src_row = m.index_of(src), dst_row = m.index_of(dst);
  if (!src_row || !dst_row) return Answer{};
  const Distances d = DADAVID_TRY(weighted_distances(m, *src_row));
  if (!d.reached[*dst_row]) return Answer{};
  const double total = d.dist[*dst_row];

  // Backwards through edges whose weight fits the distances, taking the
  // first stored in-entry that fits. Zero-weight cycles (or negative
  // weights) can lead back onto the path, or to a row from which no
  // fitting entry leads on although another choice further up would: the
  // walk then steps back and tries the next entry there. A row left that
  // way is never entered again, so each row is entered at most once.
  struct Step {
    uint32_t row;
    std::vector<AdjEntry> entries;
    size_t next = 0;
  };
  std::vector<uint8_t> seen(m.node_count, 0);  // on the path, or a dead end
  std::vector<Step> walk;
  auto enter = [&](uint32_t row) -> CoreResult<void> {
    seen[row] = 1;
    walk.push_back({row, {}, 0});
    if (row != *src_row)
      walk.back().entries = DADAVID_TRY(read_adjacency_in_txn(*h.storage, m.node_ids[row]));
    return {};
  };
  DADAVID_TRY(enter(*dst_row));
  while (walk.back().row != *src_row) {
    Step& top = walk.back();
    std::optional<uint32_t> step;
    while (!step && top.next < top.entries.size()) {
      const AdjEntry& e = top.entries[top.next++];
      const auto row = m.index_of(e.neighbour);
      if (!row || !d.reached[*row] || seen[*row]) continue;
      const double w = DADAVID_TRY(stored_edge_weight(*h.storage, e.edge_id));
      if (std::fabs(d.dist[*row] + w - d.dist[top.row]) < kPathTolerance) step = *row;
    }
    if (step) {
      DADAVID_TRY(enter(*step));
      continue;
    }
    walk.pop_back();
    if (walk.empty()) return Answer{};
  }
  std::vector<uint32_t> rows;
  rows.reserve(walk.size());
  for (const Step& s : walk) rows.push_back(s.row);
  return Answer{WeightedPath{to_node_ids(m, std::move(rows)), total}};
}

}  // namespace dadavid::core
