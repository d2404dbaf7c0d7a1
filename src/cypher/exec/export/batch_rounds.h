// Batches of records worked on by several threads at once, their results
// taken in batch order: the reading and the taking stay on the calling
// thread (which owns the read transaction and the file), only the work in
// between runs elsewhere.
//
// It goes in rounds: up to `threads` batches are read, worked on together
// (one on the calling thread), then consumed in order. Memory holds one
// round of batches and their outputs, whatever the size of the graph.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "cypher/exec/export/export_columns.h"
#include "cypher/exec/export/export_snapshot.h"

namespace dadavid::cypher {

// What working on one batch gives: formatted rows, property keys (with the
// kinds of their values), or the batch's first failure.
struct BatchOutput {
  std::string text;
  ExportKeys keys;
  TextResult status;
};

// The number of threads an export works with.
unsigned export_threads();

TextResult run_batch_rounds(RecordWalk& walk, unsigned threads,
                            const std::function<void(const RecordBatch&, BatchOutput&)>& work,
                            const std::function<TextResult(BatchOutput&)>& consume);

}  // namespace dadavid::cypher
