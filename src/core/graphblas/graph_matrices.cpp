// Building the matrices of a snapshot and patching them with the pending
// delta.
#include "core/graphblas/graph_matrices.h"

#include <algorithm>
#include <numeric>

#include "core/csr/row_chunks.h"
#include "core/graphblas/grb_init.h"
#include "core/graphblas/thread_count.h"

namespace dadavid::core {

namespace {

// The coordinate lists of A: one per out entry, row by row, each row's
// columns ascending so that GraphBLAS gets its tuples in order. With
// weights, each weight moves with its column.
struct Coordinates {
  std::vector<GrB_Index> rows, cols;
  std::vector<double> weights;
};

// Each row i writes only the slots from out_offsets[i] up to out_offsets[i + 1], so chunks never
// touch each other's slots and the result does not depend on how the rows were divided.
CoreResult<Coordinates> coordinates(const CsrSnapshot& snap, bool with_weights, uint32_t threads) {
  const size_t n = snap.node_count();
  const size_t m = snap.entry_count();
  Coordinates c;
  // The lists are sized before the chunks start, because the chunks write by position; appending
  // would need a lock and would lose the row order.
  c.rows.resize(m);
  c.cols.resize(m);
  if (with_weights) c.weights.resize(m);
  DADAVID_TRY(for_row_chunks(snap.out_offsets, threads, [&](size_t first, size_t end) {
    std::vector<uint64_t> perm;
    for (size_t i = first; i < end; ++i) {
      const uint64_t lo = snap.out_offsets[i], hi = snap.out_offsets[i + 1];
      std::fill(c.rows.begin() + lo, c.rows.begin() + hi, i);
      // Without weights, equal targets cannot be told apart, so the columns are sorted directly
      // and the permutation is spared.
      if (!with_weights) {
        std::copy(snap.out_targets.begin() + lo, snap.out_targets.begin() + hi,
                  c.cols.begin() + lo);
        std::sort(c.cols.begin() + lo, c.cols.begin() + hi);
        continue;
      }
      // Targets and weights are parallel arrays, so positions are sorted instead of values. With
      // lo = 10 and targets 7, 3, 7 the permutation becomes 11, 10, 12, the columns 3, 7, 7, and
      // each weight follows its own edge. The stable sort keeps parallel edges in snapshot order.
      perm.resize(hi - lo);
      std::iota(perm.begin(), perm.end(), lo);
      std::stable_sort(perm.begin(), perm.end(), [&](uint64_t a, uint64_t b) {
        return snap.out_targets[a] < snap.out_targets[b];
      });
      for (uint64_t k = 0; k < perm.size(); ++k) {
        c.cols[lo + k] = snap.out_targets[perm[k]];
        c.weights[lo + k] = (*snap.out_weights)[perm[k]];
      }
    }
  }));
  (void)n;
  return c;
}

// P(t, s) = (edges s -> t) / out-degree(s), from the row-sorted columns:
// each run of equal targets is one entry.
GrbResult<GrbMatrix> pagerank_matrix(const GrbContext& ctx, const CsrSnapshot& snap,
                                     const Coordinates& c) {
  // Relies on `c.cols` being sorted within each row, or a run would split and give the same
  // coordinate twice. A source with columns 3, 7, 7 has out-degree 3 and yields P(3, s) = 1/3 and
  // P(7, s) = 2/3, so each non-empty column sums to 1 up to rounding.
  const size_t n = snap.node_count();
  std::vector<GrB_Index> rows, cols;
  std::vector<float> vals;
  for (size_t s = 0; s < n; ++s) {
    const uint64_t lo = snap.out_offsets[s], hi = snap.out_offsets[s + 1];
    // A node without out edges would divide by zero; its column stays empty, and a reader of P has
    // to account for such nodes itself.
    if (hi == lo) continue;
    const auto d = static_cast<float>(hi - lo);
    for (uint64_t p = lo; p < hi;) {
      uint64_t q = p;
      while (q < hi && c.cols[q] == c.cols[p]) ++q;
      // The target becomes the row and the source the column, so the tuples come out ordered by
      // column, which the build accepts.
      rows.push_back(c.cols[p]);
      cols.push_back(s);
      vals.push_back(static_cast<float>(q - p) / d);
      p = q;
    }
  }
  GrbMatrix owned = DADAVID_TRY(new_matrix(ctx, GrB_FP32, n, n));
  GrB_Matrix m = owned.get();
  if (!rows.empty())
    DADAVID_TRY(grb_check(GrB_Matrix_build_FP32(m, rows.data(), cols.data(), vals.data(),
                                                rows.size(), GrB_FIRST_FP32),
                          "GrB_Matrix_build"));
  return owned;
}

// The transpose is a second matrix with its own entries, not a view of A, so every later change to
// A must be mirrored in it.
GrbResult<GrbMatrix> transpose_of(const GrbContext& ctx, const GrbMatrix& a, uint64_t n) {
  GrbMatrix owned = DADAVID_TRY(new_matrix(ctx, GrB_INT32, n, n));
  DADAVID_TRY(
      grb_check(GrB_transpose(owned.get(), nullptr, nullptr, a.get(), nullptr), "GrB_transpose"));
  return owned;
}

// Finishes pending work now, on the building thread, so that readers on
// other threads only ever see complete matrices.
GrbResult<void> materialize(const GrbMatrix& m) {
  return grb_check(GrB_Matrix_wait(m.get(), GrB_MATERIALIZE), "GrB_Matrix_wait");
}

}  // namespace

CoreResult<std::unique_ptr<GraphMatrices>> build_matrices(const CsrSnapshot& snapshot,
                                                          bool pagerank, bool weighted,
                                                          int32_t thread_count) {
  DADAVID_TRY(require_graphblas());
  GrbContext ctx = make_grb_context();
  DADAVID_TRY(apply_thread_count(thread_count));
  const uint64_t n = snapshot.node_count();
  if (weighted) {
    if (!snapshot.out_weights)
      return err(CoreError::invalid_argument(
          "the weighted matrix tier needs a snapshot built by CsrSnapshot::build_weighted"));
    // `coordinates` reads a weight for every entry position, so a shorter array would be read past
    // its end.
    if (snapshot.out_weights->size() != snapshot.entry_count())
      return err(CoreError::invalid_argument(
          "snapshot carries " + std::to_string(snapshot.out_weights->size()) + " weights for " +
          std::to_string(snapshot.entry_count()) + " adjacency entries"));
  }

  // One set of sorted coordinates serves all the tiers, so they agree on positions.
  const Coordinates c =
      DADAVID_TRY(coordinates(snapshot, weighted, resolve_thread_count(thread_count)));
  auto out = std::make_unique<GraphMatrices>();
  {
    // The scope frees this array, one value per edge, before the transpose allocates. Parallel
    // edges repeat a coordinate, and keeping the first value leaves a single 1.
    const std::vector<int32_t> ones(c.rows.size(), 1);
    out->adjacency = DADAVID_TRY(from_arrays(ctx, n, n, c.rows, c.cols, ones));
  }
  out->adjacency_t = DADAVID_TRY(transpose_of(ctx, out->adjacency, n));
  DADAVID_TRY(materialize(out->adjacency));
  DADAVID_TRY(materialize(out->adjacency_t));
  if (pagerank) {
    out->pagerank = DADAVID_TRY(pagerank_matrix(ctx, snapshot, c));
    DADAVID_TRY(materialize(*out->pagerank));
  }
  if (weighted) {
    // Parallel edges weighing 2.5 and 1.0 become one entry of 1.0, since the FP64 build keeps the
    // minimum.
    out->weighted = DADAVID_TRY(from_arrays(ctx, n, n, c.rows, c.cols, c.weights));
    DADAVID_TRY(materialize(*out->weighted));
  }
  out->node_ids = snapshot.node_ids;
  out->built_index_ = snapshot.id_to_index;
  // Moved only now, because every matrix above took a copy of the token; an earlier move would
  // have given the later ones an empty reference.
  out->context = std::move(ctx);
  out->node_count = n;
  out->has_pagerank = pagerank;
  out->has_weighted = weighted;
  return out;
}

// Nodes come first, then the resize, then the edges: a pair may name a node from the same delta,
// and its index must already lie inside the matrices.
CoreResult<void> GraphMatrices::apply_delta(std::span<const NodeId> new_nodes,
                                            std::span<const NodePair> added,
                                            std::span<const NodePair> removed) {
  // Set before the first step that can fail, so that a half-applied delta also counts as patched.
  patched = true;
  for (NodeId id : new_nodes) {
    // A known id keeps its index, also when it is repeated in the list. With 5 nodes, new ids 40,
    // 41, 40 get the indices 5 and 6, and n becomes 7.
    if (index_of(id)) continue;
    appended_index_.emplace(id, static_cast<uint32_t>(node_ids.size()));
    node_ids.push_back(id);
  }
  const uint64_t n = node_ids.size();
  std::vector<const GrbMatrix*> all{&adjacency, &adjacency_t};
  if (pagerank) all.push_back(&*pagerank);
  if (weighted) all.push_back(&*weighted);
  if (n != node_count) {
    for (const GrbMatrix* m : all)
      DADAVID_TRY(grb_check(GrB_Matrix_resize(m->get(), n, n), "GrB_Matrix_resize"));
    node_count = n;
  }
  // Setting an existing entry just writes 1 again, so a repeated pair does no harm. Pairs with an
  // unknown endpoint are skipped.
  for (const auto& [s, t] : added) {
    auto i = index_of(s), j = index_of(t);
    if (!i || !j) continue;
    DADAVID_TRY(grb_check(GrB_Matrix_setElement_INT32(adjacency.get(), 1, *i, *j),
                          "GrB_Matrix_setElement"));
    DADAVID_TRY(grb_check(GrB_Matrix_setElement_INT32(adjacency_t.get(), 1, *j, *i),
                          "GrB_Matrix_setElement"));
  }
  // Runs after the additions, so a pair in both lists ends up absent. A has one entry however many
  // parallel edges there are, and removing it drops the connection as a whole.
  for (const auto& [s, t] : removed) {
    auto i = index_of(s), j = index_of(t);
    if (!i || !j) continue;
    DADAVID_TRY(
        grb_check(GrB_Matrix_removeElement(adjacency.get(), *i, *j), "GrB_Matrix_removeElement"));
    DADAVID_TRY(
        grb_check(GrB_Matrix_removeElement(adjacency_t.get(), *j, *i), "GrB_Matrix_removeElement"));
  }
  // Element updates may be left pending inside the library; finishing them here keeps later
  // concurrent reads from having to modify the matrices.
  for (const GrbMatrix* m : all) DADAVID_TRY(materialize(*m));
  return {};
}

void install_graphblas_builder(MatricesSlot& slot) {
  set_matrices_builder(slot,
                       [](const CsrSnapshot& snap, MatrixTiers tiers,
                          uint32_t threads) -> CoreResult<std::unique_ptr<Matrices>> {
                         // The setting is kept as its 32-bit pattern; negative means default.
                         auto built = DADAVID_TRY(build_matrices(
                             snap, tiers.pagerank, tiers.weighted, static_cast<int32_t>(threads)));
                         return std::unique_ptr<Matrices>(std::move(built));
                       });
}

}  // namespace dadavid::core
