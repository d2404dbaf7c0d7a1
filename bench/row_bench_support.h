// What the row-pipeline benchmarks share: the schema of a hand-built plan,
// the bytes an output row holds, and a pull of a lowered tree to its end.
// Header only, so that each program links it without a library of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cypher/exec/row/next_batch.h"
#include "cypher/plan/row_schema_build.h"

namespace dadavid::cypher::bench_rows {

inline RowSchemaPtr schema_of(const LogicalPlan& plan) {
  auto s = std::make_shared<RowSchema>();
  build_row_schema(*s, plan);
  return s;
}

// The row, its heap slots, its extras and the relationship lists it owns
// (values are shared and not counted).
inline size_t row_bytes(const Row& r) {
  size_t n = sizeof(Row) + r.slots.heap_capacity() * sizeof(Slot) +
             r.extras.capacity() * sizeof(ExtraEntry);
  for (const Slot& s : r.slots)
    if (s.kind() == SlotKind::EdgeIdList) n += s.edge_ids().capacity() * sizeof(uint64_t);
  return n;
}

struct Pulled {
  uint64_t rows = 0;
  size_t bytes = 0;  // of the first row
};

// A failed pull ends the program: a benchmark of a broken plan measures
// nothing.
inline Pulled pull_all(OperatorState& root, const PullContext& ctx) {
  Pulled out;
  for (;;) {
    auto b = next_batch(root, ctx);
    if (!b.ok()) {
      std::fprintf(stderr, "pull failed: %s\n", b.error().c_str());
      std::abort();
    }
    if (b->empty()) return out;
    if (out.rows == 0) out.bytes = row_bytes(b->front());
    out.rows += b->size();
  }
}

}  // namespace dadavid::cypher::bench_rows
