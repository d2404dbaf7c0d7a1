// The level step of the breadth-first searches.
#include "core/algo/level_search.h"

#include <utility>

namespace dadavid::core {

// Each search alternates find_next, which fills next_ with the unvisited rows reached from the
// last level, and merge_next, which adds them to visited_ and makes them the new frontier_.
// visited_ also masks the product, and the mask is structural, so the presence of an entry marks a
// row as visited, whatever its value. Worker descriptors, when given, apply to both steps.
GrbResult<WorkerSearchDescriptors> WorkerSearchDescriptors::make() {
  WorkerSearchDescriptors d;
  d.masked_product = DADAVID_TRY(one_thread_descriptor(
      {{GrB_MASK, GrB_COMP}, {GrB_MASK, GrB_STRUCTURE}, {GrB_INP0, GrB_TRAN}}));
  d.plain = DADAVID_TRY(one_thread_descriptor({}));
  return d;
}

GrbResult<LevelSearch> LevelSearch::start(const GraphMatrices& m,
                                          const std::vector<GrB_Index>& sources,
                                          const WorkerSearchDescriptors* on_worker) {
  LevelSearch s;
  // Only pointers are kept, so the matrices and the descriptors must outlive the search.
  s.m_ = &m;
  s.on_worker_ = on_worker;
  s.visited_ = DADAVID_TRY(new_vector(m.context, GrB_INT32, m.node_count));
  s.frontier_ = DADAVID_TRY(new_vector(m.context, GrB_INT32, m.node_count));
  // A source listed twice just sets the same entry again.
  for (GrB_Index i : sources) {
    DADAVID_TRY(
        grb_check(GrB_Vector_setElement_INT32(s.visited_.get(), 0, i), "GrB_Vector_setElement"));
    DADAVID_TRY(
        grb_check(GrB_Vector_setElement_INT32(s.frontier_.get(), 0, i), "GrB_Vector_setElement"));
  }
  return s;
}

GrbResult<std::vector<GrB_Index>> LevelSearch::find_next() {
  next_ = DADAVID_TRY(new_vector(m_->context, GrB_INT32, m_->node_count));
  // next<!visited> = A' min.plus frontier: the descriptor transposes A and
  // takes the structural complement of the mask.
  DADAVID_TRY(grb_check(GrB_mxv(next_.get(), visited_.get(), nullptr, GrB_MIN_PLUS_SEMIRING_INT32,
                                m_->adjacency.get(), frontier_.get(),
                                on_worker_ ? on_worker_->masked_product.get() : GrB_DESC_SCT0),
                        "GrB_mxv"));
  return vector_indices(next_);
}

GrbResult<void> LevelSearch::merge_next() {
  // The mask kept next_ disjoint from visited_, so the plus never adds two values: the merge is a
  // plain union.
  DADAVID_TRY(grb_check(GrB_Vector_eWiseAdd_Monoid(
                            visited_.get(), nullptr, nullptr, GrB_PLUS_MONOID_INT32, visited_.get(),
                            next_.get(), on_worker_ ? on_worker_->plain.get() : nullptr),
                        "GrB_Vector_eWiseAdd_Monoid"));
  // The move gives next_ away, so each merge needs a new find_next before it.
  frontier_ = std::move(next_);
  return {};
}

// Leaves frontier_ as it was: a later find_next would still expand the previous level, not these
// rows.
GrbResult<void> LevelSearch::merge_rows(const std::vector<GrB_Index>& rows, int32_t value) {
  for (GrB_Index i : rows)
    DADAVID_TRY(
        grb_check(GrB_Vector_setElement_INT32(visited_.get(), value, i), "GrB_Vector_setElement"));
  return {};
}

}  // namespace dadavid::core
