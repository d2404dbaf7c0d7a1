// Writes a record batch as a Parquet file: a root group "arrow_schema" with
// one column per field (Int64 as INT64, Float64 as DOUBLE, Boolean as
// BOOLEAN, Utf8 as a STRING byte array, a list of Utf8 in the three-level
// LIST layout), the Arrow schema with the field metadata under
// "ARROW:schema", uncompressed PLAIN pages, and row groups of at most
// 1,048,576 rows. A batch of no rows gives a file with the schema and no
// row group.
#pragma once

#include <string>

#include "base/result.h"
#include "io/parquet/batch.h"

namespace dadavid::parquet {

inline constexpr int64_t kMaxRowGroupRows = 1048576;

// The writer's identification in every file's footer.
inline constexpr std::string_view kCreatedBy = "dadavid parquet writer 0.1.0";

// The file is created new (whatever is at the path already, a symbolic link
// included, fails the write) and synced before it closes. Errors: "failed to
// create file <path>: <system error>", "failed to create arrow writer: ...",
// "failed to write batch: ...", "failed to close writer: ...", and the
// cancellation message (base/cancel.h) when the work is asked to stop
// between column chunks. The file stays on disk, possibly partial, after a
// failure: the caller writes into a directory of its own.
Result<void, std::string> write_export_file(const std::string& path, const RecordBatch& batch);

// The file's bytes, without touching the file system (tests, fuzz seeds).
Result<std::string, std::string> write_parquet_bytes(const RecordBatch& batch,
                                                     int64_t row_group_rows = kMaxRowGroupRows);

}  // namespace dadavid::parquet
