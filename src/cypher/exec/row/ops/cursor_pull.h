// The pull of the operators that walk one input batch at a time through a
// cursor (expand, expand chain): while no batch is being walked, pull the
// next input batch and start a cursor on it; then make at most 256 output
// rows from the cursor. Fewer than 256 means the batch is done, so the rows
// of one input batch are all handed out before the next batch is pulled,
// exactly as a queue filled from whole batches would hand them out.
#pragma once

#include <optional>
#include <utility>

#include "cypher/exec/row/next_batch.h"

namespace dadavid::cypher {

// `start(RowBatch)` -> Result<Cursor, std::string>;
// `more(Cursor&, RowBatch& out)` -> Result<void, std::string>.
template <class Cursor, class Start, class More>
BatchResult pull_through_cursor(OperatorState& input, std::optional<Cursor>& cursor,
                                const PullContext& ctx, Start&& start, More&& more) {
  RowBatch out;
  out.reserve(kBatchRows);
  for (;;) {
    if (!cursor || cursor->done()) {
      cursor.reset();
      RowBatch in = DADAVID_TRY(next_batch(input, ctx));
      if (in.empty()) return in;
      cursor = DADAVID_TRY(start(std::move(in)));
    }
    DADAVID_TRY(more(*cursor, out));
    if (!out.empty()) return out;
  }
}

}  // namespace dadavid::cypher
