// Decoding a Parquet file of one million relationships with this system's
// reader: every row group into columnar batches, and on to the row values
// that bulk loading takes. The file is the one named by
// DADAVID_BENCH_PARQUET, else one written here by our own writer.
// bench_parquet_read.py runs this beside pyarrow on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cypher/exec/copy/parquet_temporal.h"
#include "io/parquet/cell_value.h"
#include "io/parquet/export_batch.h"
#include "io/parquet/reader.h"
#include "io/parquet/writer.h"

using namespace dadavid;
using namespace dadavid::parquet;

namespace {

constexpr int kEdges = 1000000;

// Rows shaped as EXPORT writes relationships: endpoints, type, a weight and
// a text property.
std::string own_file() {
  static std::string path = [] {
    std::string p =
        (std::filesystem::temp_directory_path() / "dadavid-bench-edges.parquet").string();
    std::vector<json::Value> rows;
    rows.reserve(kEdges);
    for (int64_t i = 0; i < kEdges; ++i) {
      rows.push_back(
          json::Value::object({{"_from", static_cast<unsigned long long>(i % 50000)},
                               {"_to", static_cast<unsigned long long>((i * 7919) % 50000)},
                               {"_type", i % 3 ? "KNOWS" : "LIKES"},
                               {"w", i * 0.001},
                               {"tag", "t" + std::to_string(i % 1000)}}));
    }
    std::vector<std::string> keys = {"tag", "w"};
    auto batch = build_export_batch(
        rows, keys, infer_column_types(rows, keys, cypher::parquet_temporal_values()), true,
        cypher::parquet_temporal_values());
    std::filesystem::remove(p);  // the writer creates its file new
    if (!batch.ok() || !write_export_file(p, batch.value()).ok()) std::abort();
    return p;
  }();
  return path;
}

std::string bench_file() {
  const char* env = std::getenv("DADAVID_BENCH_PARQUET");
  return env && *env ? std::string(env) : own_file();
}

void BM_DecodeBatches(benchmark::State& state) {
  std::string path = bench_file();
  int64_t rows = 0;
  for (auto _ : state) {
    auto reader = FileReader::open(path);
    if (!reader.ok()) {
      state.SkipWithError(reader.error().c_str());
      return;
    }
    rows = 0;
    for (size_t g = 0; g < (*reader)->num_row_groups(); ++g) {
      auto batch = (*reader)->read_row_group(g);
      if (!batch.ok()) {
        state.SkipWithError(batch.error().c_str());
        return;
      }
      rows += batch->num_rows;
      benchmark::DoNotOptimize(batch->columns.data());
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_DecodeBatches)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DecodeToRows(benchmark::State& state) {
  std::string path = bench_file();
  for (auto _ : state) {
    auto rows = read_parquet_rows(path, cypher::parquet_temporal_values());
    if (!rows.ok()) {
      state.SkipWithError(rows.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(rows->data());
  }
}
BENCHMARK(BM_DecodeToRows)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
