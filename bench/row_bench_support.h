// What the row-pipeline benchmarks share: the set-up of their synthetic
// graphs (a write transaction, a failed step ending the program, the
// snapshot and property columns built before anything is timed), the schema
// of a hand-built plan, the bytes an output row holds, and a pull of a
// lowered tree to its end. Header only, so that each program links it
// without a library of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/columns/column_reads.h"
#include "core/graph_handle.h"
#include "core/snapshot/rebuild.h"
#include "core/store/storage.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/plan/row_schema_build.h"

namespace dadavid::cypher::bench_rows {

// A step of a graph's set-up that fails ends the program: a benchmark of a
// half-built graph measures nothing.
template <class R>
void must(const R& r) {
  if (!r.ok()) std::abort();
}

// `fill(txn)` inside one write transaction, committed.
template <class F>
void write(const core::GraphHandle& h, F&& fill) {
  core::lmdb::Txn txn = core::begin_write(*h.storage).value();
  fill(txn);
  must(txn.commit());
}

// The adjacency snapshot and the property columns of the graph as written,
// so that the first timed query does not pay for building them.
inline void build_snapshot_and_columns(const core::GraphHandle& h) {
  must(core::ensure_csr(h));
  must(core::with_current_columns(*h.storage, *h.node_columns,
                                  [](const auto&) { return core::CoreResult<void>{}; }));
}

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
