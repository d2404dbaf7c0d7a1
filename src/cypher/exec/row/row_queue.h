// The row buffers of the operator states: a first-in-first-out queue of
// rows that buffering states fill from whole input batches and drain at
// most 256 rows per pull, and the read position of one-shot states that
// compute their output once.
//
// Not here: the pull protocol itself (next_batch.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "cypher/value/row.h"

namespace dadavid::cypher {

// The most rows one pull hands to its caller.
inline constexpr size_t kBatchRows = 256;

// Rows are appended at the back and taken from the front. The storage is a
// vector with a read position: buffering states only append while the queue
// is empty, so the vector is cleared (keeping its capacity) once drained.
class RowQueue {
 public:
  bool empty() const noexcept { return head_ == rows_.size(); }
  size_t size() const noexcept { return rows_.size() - head_; }

  void push(Row row) {
    compact();
    rows_.push_back(std::move(row));
  }
  void append(RowBatch&& rows) {
    compact();
    if (rows_.empty()) {
      rows_ = std::move(rows);
      return;
    }
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
  }

  // The next min(size, max) rows, in order.
  RowBatch take(size_t max = kBatchRows) {
    const size_t n = std::min(max, size());
    RowBatch out;
    if (head_ == 0 && n == rows_.size()) {
      out = std::move(rows_);
      rows_.clear();
      return out;
    }
    out.reserve(n);
    auto first = rows_.begin() + static_cast<std::ptrdiff_t>(head_);
    out.insert(out.end(), std::make_move_iterator(first),
               std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n)));
    head_ += n;
    compact();
    return out;
  }

 private:
  void compact() {
    if (head_ != 0 && head_ == rows_.size()) {
      rows_.clear();
      head_ = 0;
    }
  }

  RowBatch rows_;
  size_t head_ = 0;
};

}  // namespace dadavid::cypher
