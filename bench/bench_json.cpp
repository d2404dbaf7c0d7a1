// Speed of the JSON reader and writer on a ~10 MB document of mixed property
// maps (short and long strings with escapes and non-ASCII text, integers,
// floats, booleans, nulls, nested arrays and objects). When simdjson is
// available its DOM parse of the same text is measured as a yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

#ifdef DADAVID_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using dadavid::json::Items;
using dadavid::json::Members;
using dadavid::json::Value;

constexpr size_t kTargetBytes = 10 << 20;

// Plain ASCII, two- and three-byte UTF-8, and words that need escapes.
const char* const kWords[] = {"graph",  "node",       "edge",      "café",   "über",
                              "query",  "index",      "日本",      "vector", "text",
                              "line\n", "say \"hi\"", "tab\there", "path/to"};

std::string sentence(std::mt19937_64& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % std::size(kWords)];
  }
  return s;
}

Value properties(std::mt19937_64& rng, uint64_t id) {
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  Items tags;
  for (int n = static_cast<int>(rng() % 5); n > 0; --n) tags.push_back(Value(sentence(rng, 1)));
  Items matrix;
  for (int r = 0; r < 3; ++r)
    matrix.push_back(
        Value::array({Value(real(rng)), Value(static_cast<int64_t>(rng() % 2000) - 1000),
                      rng() % 7 == 0 ? Value() : Value(real(rng) / 1e9)}));
  Members m;
  m.push_back({"id", Value(id)});
  m.push_back({"name", Value("user_" + std::to_string(id))});
  m.push_back({"bio", Value(sentence(rng, 4 + static_cast<int>(rng() % 12)))});
  m.push_back({"score", Value(real(rng))});
  m.push_back({"delta", Value(static_cast<int64_t>(rng() % 100000) - 50000)});
  m.push_back({"active", Value(rng() % 2 == 0)});
  m.push_back({"deleted_at", Value()});
  m.push_back({"tags", Value::array(std::move(tags))});
  m.push_back({"position", Value::object({{"x", Value(real(rng))},
                                          {"y", Value(real(rng))},
                                          {"matrix", Value::array(std::move(matrix))}})});
  m.push_back({"counter_with_a_long_key_name", Value(rng())});
  return Value::object(std::move(m));
}

struct Document {
  Value value;
  std::string text;
};

const Document& document() {
  static const Document doc = [] {
    std::mt19937_64 rng(42);
    Items items;
    size_t approx = 0;
    for (uint64_t id = 0; approx < kTargetBytes; ++id) {
      items.push_back(properties(rng, id));
      approx += dadavid::json::to_json(items.back()).size() + 1;
    }
    Document d{Value::array(std::move(items)), {}};
    d.text = dadavid::json::to_json(d.value);
    return d;
  }();
  return doc;
}

void BM_ReadJson(benchmark::State& state) {
  const std::string& text = document().text;
  for (auto _ : state) {
    auto r = dadavid::json::read_json(text);
    if (!r.ok()) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond);

// The same without the release of the result, which is the value type's
// cost rather than the reader's (and what simdjson's reused parser avoids).
void BM_ReadJsonWithoutRelease(benchmark::State& state) {
  const std::string& text = document().text;
  for (auto _ : state) {
    auto r = dadavid::json::read_json(text);
    if (!r.ok()) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    state.PauseTiming();
    { auto release = std::move(r); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJsonWithoutRelease)->Unit(benchmark::kMillisecond);

void BM_WriteJson(benchmark::State& state) {
  const Document& doc = document();
  std::string out;
  for (auto _ : state) {
    out.clear();
    dadavid::json::write_json(out, doc.value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.text.size()));
}
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);

// Rows of a JSON Lines file as other tools write them, keys not in byte
// order, each read on its own as the loader reads them: with the check that
// refuses a key given twice (argument 1) and without (0). Rows whose keys
// come sorted, as an export writes them, skip the check.
const std::vector<std::string>& unsorted_rows() {
  static const std::vector<std::string> rows = [] {
    std::mt19937_64 rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < 100000; ++i) {
      std::string row = "{\"name\":\"user_" + std::to_string(i) +
                        "\",\"age\":" + std::to_string(rng() % 90) +
                        ",\"_labels\":[\"Person\"],\"bio\":";
      dadavid::json::write_json_string(row, sentence(rng, 6));
      out.push_back(row + ",\"_id\":" + std::to_string(i) + "}");
    }
    return out;
  }();
  return rows;
}

void BM_ReadUnsortedRows(benchmark::State& state) {
  dadavid::json::ReadOptions options;
  options.refuse_duplicate_keys = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& row : unsorted_rows()) {
      auto r = dadavid::json::read_json(row, options);
      if (!r.ok()) {
        state.SkipWithError(r.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(r);
      bytes += row.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadUnsortedRows)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef DADAVID_HAVE_SIMDJSON
void BM_SimdjsonDomParse(benchmark::State& state) {
  const std::string& text = document().text;
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    auto error = parser.parse(padded).get(root);
    if (error) {
      state.SkipWithError(simdjson::error_message(error));
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
