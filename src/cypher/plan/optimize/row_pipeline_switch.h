// The row-only switch: DADAVID_ROW_PIPELINE_ONLY set, not empty and not
// exactly "0". It sends read queries to the row pipeline and keeps the
// optimizer from making the operators only the other executor runs. Read
// from the environment on a thread's first call and kept for the thread's
// life, so one statement never sees it change halfway.
#pragma once

namespace dadavid::cypher {

bool row_pipeline_only();

// Sets the calling thread's switch for the scope's life and puts the
// previous state back after (the execution thread of a deep statement takes
// its caller's value this way, and the query suite runs both settings in
// one process).
class RowPipelineOnlyScope {
 public:
  explicit RowPipelineOnlyScope(bool on);
  ~RowPipelineOnlyScope();
  RowPipelineOnlyScope(const RowPipelineOnlyScope&) = delete;
  RowPipelineOnlyScope& operator=(const RowPipelineOnlyScope&) = delete;

 private:
  bool saved_read_;
  bool saved_on_;
};

}  // namespace dadavid::cypher
