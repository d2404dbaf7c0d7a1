// The binding's fill and read helpers.
#include "core/graphblas/grb.h"

#include <algorithm>
#include <numeric>

namespace dadavid::core {

namespace {

// The value type selects both the build call and the rule for repeated coordinates: the first
// value for int32_t, the smallest for double. `type` must match it, as both `from_arrays`
// overloads ensure.
template <class T>
GrbResult<GrbMatrix> build_matrix(GrbContext ctx, GrB_Type type, uint64_t nrows, uint64_t ncols,
                                  std::span<const GrB_Index> rows, std::span<const GrB_Index> cols,
                                  std::span<const T> vals) {
  // The library receives bare pointers with a single count, so it could not notice a shorter list
  // and would read beyond it.
  if (rows.size() != cols.size() || rows.size() != vals.size())
    return err(GrbError{"from_arrays: rows (" + std::to_string(rows.size()) + "), cols (" +
                        std::to_string(cols.size()) + "), and vals (" +
                        std::to_string(vals.size()) + ") must have equal length"});
  // Owned before it is filled, so a failed build frees the matrix on the way out.
  GrbMatrix owned = DADAVID_TRY(new_matrix(std::move(ctx), type, nrows, ncols));
  GrB_Matrix m = owned.get();
  // An empty list may have a null data pointer, and a new matrix already is the right answer for
  // it.
  if (!rows.empty()) {
    GrB_Info info;
    if constexpr (std::is_same_v<T, int32_t>)
      info = GrB_Matrix_build_INT32(m, rows.data(), cols.data(), vals.data(), rows.size(),
                                    GrB_FIRST_INT32);
    else
      info = GrB_Matrix_build_FP64(m, rows.data(), cols.data(), vals.data(), rows.size(),
                                   GrB_MIN_FP64);
    DADAVID_TRY(grb_check(info, "GrB_Matrix_build"));
  }
  return owned;
}

// GraphBLAS may leave a computed vector "jumbled"; the readers promise
// ascending indices, so the rare unsorted answer is put in order here.
template <class T>
void sort_tuples(VectorTuples<T>& t) {
  if (std::is_sorted(t.indices.begin(), t.indices.end())) return;
  // Sorts positions rather than the tuples, so one order serves both arrays: indices 5, 2, 9 give
  // the order 1, 0, 2 and the result 2, 5, 9.
  std::vector<size_t> order(t.indices.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return t.indices[a] < t.indices[b]; });
  VectorTuples<T> sorted;
  sorted.indices.reserve(order.size());
  sorted.values.reserve(order.size());
  for (size_t i : order) {
    sorted.indices.push_back(t.indices[i]);
    // The values are empty when only indices were asked for, so there is nothing to move along.
    if (!t.values.empty()) sorted.values.push_back(t.values[i]);
  }
  t = std::move(sorted);
}

// `extract` must be the library call for element type T. The entry count is read first to size the
// arrays, then one call fills them.
template <class T, class Extract>
GrbResult<VectorTuples<T>> tuples(const GrbVector& v, bool with_values, Extract extract) {
  const uint64_t k = DADAVID_TRY(vector_nvals(v));
  VectorTuples<T> t;
  if (k == 0) return t;  // GraphBLAS refuses null output arrays
  t.indices.assign(k, 0);
  if (with_values) t.values.assign(k, T{});
  // Goes in as the capacity of the arrays and comes back as the number of entries written, to
  // which both arrays are then cut.
  GrB_Index count = k;
  DADAVID_TRY(
      grb_check(extract(t.indices.data(), with_values ? t.values.data() : nullptr, &count, v.get()),
                "GrB_Vector_extractTuples"));
  t.indices.resize(std::min<uint64_t>(k, count));
  if (with_values) t.values.resize(t.indices.size());
  sort_tuples(t);
  return t;
}

}  // namespace

GrbResult<GrbMatrix> from_arrays(GrbContext ctx, uint64_t nrows, uint64_t ncols,
                                 std::span<const GrB_Index> rows, std::span<const GrB_Index> cols,
                                 std::span<const int32_t> vals) {
  return build_matrix<int32_t>(std::move(ctx), GrB_INT32, nrows, ncols, rows, cols, vals);
}

GrbResult<GrbMatrix> from_arrays(GrbContext ctx, uint64_t nrows, uint64_t ncols,
                                 std::span<const GrB_Index> rows, std::span<const GrB_Index> cols,
                                 std::span<const double> vals) {
  return build_matrix<double>(std::move(ctx), GrB_FP64, nrows, ncols, rows, cols, vals);
}

// The iterator is wrapped before it is attached, so a failed attach still frees it. It does not
// own the matrix, which must outlive it.
GrbResult<GrbRowIterator> GrbRowIterator::attach(const GrbMatrix& a) {
  GxB_Iterator it = nullptr;
  DADAVID_TRY(grb_check(GxB_Iterator_new(&it), "GxB_Iterator_new"));
  GrbRowIterator owned(it);
  DADAVID_TRY(grb_check(GxB_rowIterator_attach(it, a.get(), nullptr), "GxB_rowIterator_attach"));
  return owned;
}

GrbResult<GrbMatrix> new_matrix(GrbContext ctx, GrB_Type type, uint64_t nrows, uint64_t ncols) {
  GrB_Matrix m = nullptr;
  DADAVID_TRY(grb_check(GrB_Matrix_new(&m, type, nrows, ncols), "GrB_Matrix_new"));
  // Takes ownership before the format is set, so a refused option does not leak the matrix.
  GrbMatrix owned(std::move(ctx), m);
  DADAVID_TRY(grb_check(GxB_Matrix_Option_set(m, GxB_FORMAT, GxB_BY_ROW),
                        "GxB_Matrix_Option_set(GxB_FORMAT)"));
  return owned;
}

GrbResult<GrbVector> new_vector(GrbContext ctx, GrB_Type type, uint64_t n) {
  GrB_Vector v = nullptr;
  DADAVID_TRY(grb_check(GrB_Vector_new(&v, type, n), "GrB_Vector_new"));
  // The element type is recorded in the wrapper because `vector_indices` later chooses its
  // extraction call by it.
  return GrbVector(std::move(ctx), v, type);
}

GrbResult<GrbDescriptor> one_thread_descriptor(
    std::initializer_list<std::pair<GrB_Desc_Field, GrB_Desc_Value>> settings) {
  GrB_Descriptor d = nullptr;
  DADAVID_TRY(grb_check(GrB_Descriptor_new(&d), "GrB_Descriptor_new"));
  GrbDescriptor owned(d);
  for (const auto& [field, value] : settings)
    DADAVID_TRY(grb_check(GrB_Descriptor_set(d, field, value), "GrB_Descriptor_set"));
  // Set after the caller's settings, so the limit of one thread holds whatever they contain.
  DADAVID_TRY(
      grb_check(GxB_Desc_set_INT32(d, GxB_DESCRIPTOR_NTHREADS, 1), "GxB_Desc_set(GxB_NTHREADS)"));
  return owned;
}

GrbResult<uint64_t> vector_nvals(const GrbVector& v) {
  GrB_Index k = 0;
  DADAVID_TRY(grb_check(GrB_Vector_nvals(&k, v.get()), "GrB_Vector_nvals"));
  return uint64_t{k};
}

// The values are never fetched, so the element type matters only for choosing a call: FP64 vectors
// use the FP64 one and all others the INT32 one.
GrbResult<std::vector<GrB_Index>> vector_indices(const GrbVector& v) {
  VectorTuples<double> t;
  if (v.type() == GrB_FP64) {
    t = DADAVID_TRY(tuples<double>(v, false, GrB_Vector_extractTuples_FP64));
  } else {
    auto i = DADAVID_TRY(tuples<int32_t>(v, false, GrB_Vector_extractTuples_INT32));
    t.indices = std::move(i.indices);
  }
  return std::move(t.indices);
}

// The library converts between its built-in types, so reading a floating-point vector here would
// lose fractions; the reader should match the type of the vector.
GrbResult<VectorTuples<int32_t>> vector_tuples_i32(const GrbVector& v) {
  return tuples<int32_t>(v, true, GrB_Vector_extractTuples_INT32);
}

GrbResult<VectorTuples<float>> vector_tuples_f32(const GrbVector& v) {
  return tuples<float>(v, true, GrB_Vector_extractTuples_FP32);
}

GrbResult<VectorTuples<double>> vector_tuples_f64(const GrbVector& v) {
  return tuples<double>(v, true, GrB_Vector_extractTuples_FP64);
}

// The build wants separate index and value arrays, so the pairs are split. They may come in any
// order: (4, 1), (2, 7), (4, 9) store 7 at index 2 and 1 at index 4. An index of n or more makes
// the build fail, and the error is returned.
GrbResult<GrbVector> vector_from_pairs(GrbContext ctx, uint64_t n,
                                       std::span<const std::pair<GrB_Index, int32_t>> pairs) {
  GrbVector v = DADAVID_TRY(new_vector(std::move(ctx), GrB_INT32, n));
  std::vector<GrB_Index> indices;
  std::vector<int32_t> values;
  indices.reserve(pairs.size());
  values.reserve(pairs.size());
  for (const auto& [i, x] : pairs) {
    indices.push_back(i);
    values.push_back(x);
  }
  // The build is made for an empty list too; its arrays must not be null.
  GrB_Index no_index = 0;
  int32_t no_value = 0;
  DADAVID_TRY(grb_check(GrB_Vector_build_INT32(v.get(), pairs.empty() ? &no_index : indices.data(),
                                               pairs.empty() ? &no_value : values.data(),
                                               pairs.size(), GrB_FIRST_INT32),
                        "GrB_Vector_build"));
  return v;
}

}  // namespace dadavid::core
