// The switch that declines only the vectorized executor, and the count of
// queries it answered.
//
// The row-only switch (plan/optimize/row_pipeline_switch.h) also turns the
// optimizer's rewrites off, so it cannot show what the vectorized executor
// alone adds. This one leaves planning as it is and only makes every plan
// run on the row pipeline: DADAVID_VECTORIZED_OFF set, not empty and not
// exactly "0", read on a thread's first query and kept for the thread's
// life, or set for a scope. Benchmarks compare the two executors with it;
// tests read the answer count to know which executor answered.
#pragma once

#include <cstdint>

namespace dadavid::cypher {

bool vectorized_off();

// Sets the calling thread's switch for the scope's life, the previous state
// put back after.
class VectorizedOffScope {
 public:
  explicit VectorizedOffScope(bool off);
  ~VectorizedOffScope();
  VectorizedOffScope(const VectorizedOffScope&) = delete;
  VectorizedOffScope& operator=(const VectorizedOffScope&) = delete;

 private:
  bool saved_read_;
  bool saved_off_;
};

// How many queries of the calling thread the vectorized executor answered
// with rows or a failure (declined plans are not counted).
uint64_t vectorized_answers();
void count_vectorized_answer();

}  // namespace dadavid::cypher
