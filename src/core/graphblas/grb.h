// The GraphBLAS binding: owned matrices and vectors that free themselves,
// the error text of a failed call, and the few fill and read helpers every
// graph algorithm shares.
//
// Every object made for one set of matrices holds a counted reference to
// that set's context token, so vectors an algorithm still holds keep their
// token alive when the matrices are replaced. A wrapper and its object are
// used by one thread at a time.
//
// Not here: the library start-up and thread count (grb_init.h), the
// matrices of a snapshot (graph_matrices.h).
#pragma once

extern "C" {
#include <GraphBLAS.h>
}

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/errors.h"

namespace dadavid::core {

// The token shared by the matrices of one build and everything made for
// them; it has no contents.
struct GrbContextToken {};
using GrbContext = std::shared_ptr<const GrbContextToken>;
inline GrbContext make_grb_context() {
  return std::make_shared<const GrbContextToken>();
}

// A failed GraphBLAS call: "<context> failed: GrB_Info=<code>", or the
// length message of `from_arrays`. Converts to the GraphBLAS `CoreError`
// carrying the same text, so DADAVID_TRY passes it up unchanged.
struct GrbError {
  std::string text;
  operator CoreError() const { return graphblas_error(text); }
};

template <class T>
using GrbResult = Result<T, GrbError>;

inline GrbError grb_failed(std::string_view context, GrB_Info info) {
  return {std::string(context) + " failed: GrB_Info=" + std::to_string(static_cast<int>(info))};
}

// Success, or the error naming `context`.
// The library's own failure to allocate is an allocation failure like any
// other: thrown, so that the call unwinds and reports it as out of memory
// (a statement's "out of memory while ..." error).
inline GrbResult<void> grb_check(GrB_Info info, std::string_view context) {
  if (info == GrB_SUCCESS) return {};
  if (info == GrB_OUT_OF_MEMORY) throw std::bad_alloc();
  return err(grb_failed(context, info));
}

inline CoreError grb_error_to_string(GrbError e) {
  return graphblas_error(std::move(e.text));
}

// An owned GrB_Matrix; moved, never copied.
class GrbMatrix {
 public:
  GrbMatrix() = default;
  GrbMatrix(GrbContext ctx, GrB_Matrix m) : ctx_(std::move(ctx)), m_(m) {}
  GrbMatrix(GrbMatrix&& o) noexcept : ctx_(std::move(o.ctx_)), m_(std::exchange(o.m_, nullptr)) {}
  GrbMatrix& operator=(GrbMatrix&& o) noexcept {
    if (this != &o) {
      reset();
      ctx_ = std::move(o.ctx_);
      m_ = std::exchange(o.m_, nullptr);
    }
    return *this;
  }
  GrbMatrix(const GrbMatrix&) = delete;
  GrbMatrix& operator=(const GrbMatrix&) = delete;
  ~GrbMatrix() { reset(); }

  GrB_Matrix get() const { return m_; }
  explicit operator bool() const { return m_ != nullptr; }

 private:
  void reset() {
    if (m_) GrB_Matrix_free(&m_);
    m_ = nullptr;
    ctx_.reset();
  }
  GrbContext ctx_;
  GrB_Matrix m_ = nullptr;
};

// An owned GrB_Descriptor; moved, never copied.
class GrbDescriptor {
 public:
  GrbDescriptor() = default;
  explicit GrbDescriptor(GrB_Descriptor d) : d_(d) {}
  GrbDescriptor(GrbDescriptor&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
  GrbDescriptor& operator=(GrbDescriptor&& o) noexcept {
    if (this != &o) {
      reset();
      d_ = std::exchange(o.d_, nullptr);
    }
    return *this;
  }
  GrbDescriptor(const GrbDescriptor&) = delete;
  GrbDescriptor& operator=(const GrbDescriptor&) = delete;
  ~GrbDescriptor() { reset(); }

  GrB_Descriptor get() const { return d_; }

 private:
  void reset() {
    if (d_) GrB_Descriptor_free(&d_);
    d_ = nullptr;
  }
  GrB_Descriptor d_ = nullptr;
};

// A descriptor with the given (field, value) settings and a limit of one
// thread: for calls made on threads of a kernel's own, which must not start
// a thread team of the matrix library each.
GrbResult<GrbDescriptor> one_thread_descriptor(
    std::initializer_list<std::pair<GrB_Desc_Field, GrB_Desc_Value>> settings);

// A walk over the stored entries of a matrix held by row, row by row, in
// place: nothing is copied out. The matrix must have no pending work (the
// build and every patch finish theirs), so that attaching changes nothing
// and several walks, on several threads, may share one matrix.
class GrbRowIterator {
 public:
  static GrbResult<GrbRowIterator> attach(const GrbMatrix& a);
  GrbRowIterator(GrbRowIterator&& o) noexcept : it_(std::exchange(o.it_, nullptr)) {}
  GrbRowIterator& operator=(GrbRowIterator&&) = delete;
  GrbRowIterator(const GrbRowIterator&) = delete;
  ~GrbRowIterator() {
    if (it_) GxB_Iterator_free(&it_);
  }

  // Calls `fn(row, column)` for the entries of the rows [first, end), in
  // row order and, within a row, in column order; when `fn` returns false
  // the rest of that row is skipped.
  template <class F>
  GrbResult<void> for_rows(uint64_t first, uint64_t end, F&& fn) {
    GrB_Info info = GxB_rowIterator_seekRow(it_, first);
    while (info != GxB_EXHAUSTED) {
      if (info < 0) return grb_check(info, "GxB_rowIterator_seekRow");
      const GrB_Index row = GxB_rowIterator_getRowIndex(it_);
      if (row >= end) break;
      for (; info == GrB_SUCCESS; info = GxB_rowIterator_nextCol(it_))
        if (!fn(uint64_t{row}, static_cast<uint64_t>(GxB_rowIterator_getColIndex(it_)))) break;
      info = GxB_rowIterator_nextRow(it_);
    }
    return {};
  }

 private:
  explicit GrbRowIterator(GxB_Iterator it) : it_(it) {}
  GxB_Iterator it_ = nullptr;
};

// An owned GrB_Vector of one element type; moved, never copied.
class GrbVector {
 public:
  GrbVector() = default;
  GrbVector(GrbContext ctx, GrB_Vector v, GrB_Type type)
      : ctx_(std::move(ctx)), v_(v), type_(type) {}
  GrbVector(GrbVector&& o) noexcept
      : ctx_(std::move(o.ctx_)), v_(std::exchange(o.v_, nullptr)), type_(o.type_) {}
  GrbVector& operator=(GrbVector&& o) noexcept {
    if (this != &o) {
      reset();
      ctx_ = std::move(o.ctx_);
      v_ = std::exchange(o.v_, nullptr);
      type_ = o.type_;
    }
    return *this;
  }
  GrbVector(const GrbVector&) = delete;
  GrbVector& operator=(const GrbVector&) = delete;
  ~GrbVector() { reset(); }

  GrB_Vector get() const { return v_; }
  GrB_Type type() const { return type_; }
  const GrbContext& context() const { return ctx_; }

 private:
  void reset() {
    if (v_) GrB_Vector_free(&v_);
    v_ = nullptr;
    ctx_.reset();
  }
  GrbContext ctx_;
  GrB_Vector v_ = nullptr;
  GrB_Type type_ = nullptr;
};

// An n x n (or nrows x ncols) matrix of the coordinates; of equal
// coordinates the INT32 form keeps the first value, the FP64 form the
// smallest. The lists must be of equal length.
GrbResult<GrbMatrix> from_arrays(GrbContext ctx, uint64_t nrows, uint64_t ncols,
                                 std::span<const GrB_Index> rows, std::span<const GrB_Index> cols,
                                 std::span<const int32_t> vals);
GrbResult<GrbMatrix> from_arrays(GrbContext ctx, uint64_t nrows, uint64_t ncols,
                                 std::span<const GrB_Index> rows, std::span<const GrB_Index> cols,
                                 std::span<const double> vals);

// An empty vector of size n: GrB_INT32, GrB_FP32 or GrB_FP64.
// An empty matrix held by row, whatever its shape: the library keeps a
// matrix of one column by column unless told, and a row iterator attaches
// only to rows, also after the matrix has grown.
GrbResult<GrbMatrix> new_matrix(GrbContext ctx, GrB_Type type, uint64_t nrows, uint64_t ncols);
GrbResult<GrbVector> new_vector(GrbContext ctx, GrB_Type type, uint64_t n);

// The indices of the stored entries, ascending.
GrbResult<std::vector<GrB_Index>> vector_indices(const GrbVector& v);

// The stored entries with their values, ascending by index (one read of
// the whole vector instead of one element read per index).
template <class T>
struct VectorTuples {
  std::vector<GrB_Index> indices;
  std::vector<T> values;
};
GrbResult<VectorTuples<int32_t>> vector_tuples_i32(const GrbVector& v);
GrbResult<VectorTuples<float>> vector_tuples_f32(const GrbVector& v);
GrbResult<VectorTuples<double>> vector_tuples_f64(const GrbVector& v);

// An INT32 vector of size n holding the pairs (the first of equal indices
// wins).
GrbResult<GrbVector> vector_from_pairs(GrbContext ctx, uint64_t n,
                                       std::span<const std::pair<GrB_Index, int32_t>> pairs);

// GrB_Vector_nvals.
GrbResult<uint64_t> vector_nvals(const GrbVector& v);

}  // namespace dadavid::core
