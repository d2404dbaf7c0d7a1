// Fuzzes the Parquet reader with arbitrary file bytes: the footer, the
// schema and its Arrow schema, every page and encoding, the assembly of
// nested values from their levels, and the conversion of the cells to
// values, temporal ones to the query engine's. Besides not crashing,
// leaking or hanging, every failure must carry a message of one of the
// reader's stages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cypher/exec/copy/parquet_temporal.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/reader.h"

using namespace dadavid::parquet;

namespace {
bool has_stage(const std::string& e) {
  for (std::string_view p : {"failed to create reader builder: ", "failed to build reader: ",
                             "failed to read record batch: "})
    if (e.starts_with(p) && e.size() > p.size()) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small limits keep a claimed billion values from spending the run.
  ReadLimits limits;
  limits.max_values = 1 << 20;
  limits.max_page_values = 1 << 16;
  limits.max_page_bytes = 1 << 22;
  auto reader =
      FileReader::from_bytes(std::string(reinterpret_cast<const char*>(data), size), limits);
  if (!reader.ok()) {
    if (!has_stage(reader.error())) __builtin_trap();
    return 0;
  }
  for (size_t g = 0; g < (*reader)->num_row_groups(); ++g) {
    auto batch = (*reader)->read_row_group(g);
    if (!batch.ok()) {
      if (!has_stage(batch.error())) __builtin_trap();
      return 0;
    }
    if (batch->columns.size() != batch->fields.size()) __builtin_trap();
    CellValues cells(dadavid::cypher::parquet_temporal_values());
    const std::vector<int> zones = zone_columns(batch->fields);
    for (int64_t i = 0; i < batch->num_rows; ++i) {
      auto row = batch_row(*batch, zones, i, cells);
      if (!row.ok()) {
        if (row.error().find("column '") != 0) __builtin_trap();
        return 0;
      }
      if (!row->is_object()) __builtin_trap();
    }
  }
  return 0;
}
