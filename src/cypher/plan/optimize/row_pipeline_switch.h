// The row-only switch: DADAVID_ROW_PIPELINE_ONLY set, not empty and not
// exactly "0". It sends read queries to the row pipeline and keeps the
// optimizer from making the operators only the other executor runs. Read
// once per thread and kept for the thread's life, so one statement never
// sees it change halfway.
#pragma once

namespace dadavid::cypher {

bool row_pipeline_only();

}  // namespace dadavid::cypher
