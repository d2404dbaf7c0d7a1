// Encoding and decoding of a node record with five properties: the work of
// every node write (encode the map, then the record) and read (decode the
// record, then the map).
#include <benchmark/benchmark.h>

#include "core/store/records.h"

namespace dadavid::core {
namespace {

// Mixes an integer, a string, a double, an array and a boolean, so the property codec meets
// several value kinds. All three benchmarks take their record from here, with labels 1 and 7,
// which keeps their figures comparable.
json::Value five_properties() {
  return json::Value::object({{"age", 42},
                              {"name", "Ada Lovelace"},
                              {"score", 0.875},
                              {"tags", json::Value::array({"math", "poetry"})},
                              {"verified", true}});
}

void BM_EncodeNode(benchmark::State& state) {
  const json::Value props = five_properties();
  const std::vector<LabelId> labels = {1, 7};
  // Declared outside the loop so the buffers can be reused between iterations.
  std::string blob, record;
  for (auto _ : state) {
    // Both buffers are appended to, so without clearing they would carry over the previous
    // iteration's bytes.
    blob.clear();
    record.clear();
    // Order matters: the record is built from the blob, and the short circuit skips it when
    // encoding the properties failed.
    if (!append_props(props, blob).ok() || !append_node_record(labels, blob, record).ok())
      state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(record.data());
  }
  // The size is that of the last record, multiplied by the iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_EncodeNode);

void BM_DecodeNode(benchmark::State& state) {
  const std::string blob = encode_props(five_properties()).value();
  const std::string record = encode_node_record({{1, 7}, blob}).value();
  for (auto _ : state) {
    auto rec = decode_node_record(record);
    if (!rec.ok()) state.SkipWithError("decode failed");
    auto props = decode_props(rec->props);
    if (!props.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(props.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_DecodeNode);

// Stops before decode_props, so the gap to BM_DecodeNode shows roughly what decoding the property
// map costs.
void BM_DecodeRecordOnly(benchmark::State& state) {
  const std::string record =
      encode_node_record({{1, 7}, encode_props(five_properties()).value()}).value();
  for (auto _ : state) {
    auto rec = decode_node_record(record);
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_DecodeRecordOnly);

}  // namespace
}  // namespace dadavid::core

BENCHMARK_MAIN();
