// Built-in functions through the evaluator, each beside a reference that
// does the same work without it, in the same run: toUpper on ASCII and
// non-ASCII text beside the case-mapping call alone, =~ with its per-thread
// cache beside compiling the pattern on every evaluation, range(1, 100) and
// a 1000-element list comprehension beside building the same lists by hand.
// Reports ns and heap allocations per evaluation; the summary prints medians
// over interleaved repetitions and the ratio reference / ours.
#include <re2/re2.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "bench_support.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/parser/expr_parser.h"
#include "text/unicode_lower.h"

namespace dadavid::cypher {
namespace {

using bench::allocations;

ExprPtr parse(std::string_view text) {
  auto e = parse_expression(text);
  if (!e.ok()) std::abort();
  return std::move(e).value();
}

void report(benchmark::State& state, uint64_t allocs_before) {
  double evals = static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations() - allocs_before) / evals;
}

// Evaluates `text` over an empty row with `params`, once per iteration.
void run_expression(benchmark::State& state, std::string_view text, const Value& params) {
  ExprPtr e = parse(text);
  EvalEnv env{nullptr, params};
  Row row;
  if (auto first = eval_expr_row(env, row, *e); !first.ok()) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  uint64_t before = allocations();
  for (auto _ : state) {
    auto r = eval_expr_row(env, row, *e);
    benchmark::DoNotOptimize(r);
  }
  report(state, before);
}

Value text_param(std::string_view s) {
  return Value::object({{"s", Value(s)}});
}

constexpr std::string_view kAscii = "hello, world";
constexpr std::string_view kUnicode = "straße café ΣΑΣ";

void BM_ToUpperAscii(benchmark::State& state) {
  run_expression(state, "toUpper($s)", text_param(kAscii));
}
BENCHMARK(BM_ToUpperAscii);

void BM_ToUpperAscii_Direct(benchmark::State& state) {
  Value s(kAscii);
  uint64_t before = allocations();
  for (auto _ : state) {
    Value r(text::unicode_upper(s.as_string()));
    benchmark::DoNotOptimize(r);
  }
  report(state, before);
}
BENCHMARK(BM_ToUpperAscii_Direct);

void BM_ToUpperUnicode(benchmark::State& state) {
  run_expression(state, "toUpper($s)", text_param(kUnicode));
}
BENCHMARK(BM_ToUpperUnicode);

void BM_ToUpperUnicode_Direct(benchmark::State& state) {
  Value s(kUnicode);
  uint64_t before = allocations();
  for (auto _ : state) {
    Value r(text::unicode_upper(s.as_string()));
    benchmark::DoNotOptimize(r);
  }
  report(state, before);
}
BENCHMARK(BM_ToUpperUnicode_Direct);

constexpr std::string_view kPattern = "h.*o, w[a-z]+";

void BM_RegexCached(benchmark::State& state) {
  run_expression(state, "$s =~ 'h.*o, w[a-z]+'", text_param(kAscii));
}
BENCHMARK(BM_RegexCached);

// What a match costs when every evaluation compiles its pattern anew.
void BM_RegexCompileEach(benchmark::State& state) {
  RE2::Options options;
  options.set_log_errors(false);
  re2::StringPiece text(kAscii.data(), kAscii.size());
  uint64_t before = allocations();
  for (auto _ : state) {
    RE2 re(re2::StringPiece(kPattern.data(), kPattern.size()), options);
    bool m = re.Match(text, 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
    benchmark::DoNotOptimize(m);
  }
  report(state, before);
}
BENCHMARK(BM_RegexCompileEach);

void BM_Range100(benchmark::State& state) {
  run_expression(state, "range(1, 100)", Value());
}
BENCHMARK(BM_Range100);

void BM_Range100_Direct(benchmark::State& state) {
  uint64_t before = allocations();
  for (auto _ : state) {
    json::Items items;
    items.reserve(100);
    for (int64_t i = 1; i <= 100; ++i) items.emplace_back(i);
    Value r = Value::array(std::move(items));
    benchmark::DoNotOptimize(r);
  }
  report(state, before);
}
BENCHMARK(BM_Range100_Direct);

Value thousand() {
  json::Items list;
  for (int64_t i = 0; i < 1000; ++i) list.emplace_back(i);
  return Value::object({{"list", Value::array(std::move(list))}});
}

void BM_ListComprehension1000(benchmark::State& state) {
  run_expression(state, "[x IN $list WHERE x % 2 = 0 | x * 10]", thousand());
}
BENCHMARK(BM_ListComprehension1000);

// The same filter and product over the same list, without the evaluator.
void BM_ListComprehension1000_Direct(benchmark::State& state) {
  Value params = thousand();
  uint64_t before = allocations();
  for (auto _ : state) {
    const json::Items& in = params.find("list")->as_array();
    json::Items out;
    for (const Value& x : in)
      if (x.as_u64() % 2 == 0) out.emplace_back(x.as_u64() * 10);
    Value r = Value::array(std::move(out));
    benchmark::DoNotOptimize(r);
  }
  report(state, before);
}
BENCHMARK(BM_ListComprehension1000_Direct);

void print_summary(const bench::MedianCollector& c) {
  std::printf("\n%-26s %12s %8s %14s %8s %8s\n", "case (median)", "ours ns", "allocs",
              "reference ns", "allocs", "ratio");
  for (auto [label, ours, ref] :
       {std::tuple{"toUpper ascii", "BM_ToUpperAscii", "BM_ToUpperAscii_Direct"},
        std::tuple{"toUpper non-ascii", "BM_ToUpperUnicode", "BM_ToUpperUnicode_Direct"},
        std::tuple{"=~ cached / compile each", "BM_RegexCached", "BM_RegexCompileEach"},
        std::tuple{"range(1, 100)", "BM_Range100", "BM_Range100_Direct"},
        std::tuple{"comprehension 1000", "BM_ListComprehension1000",
                   "BM_ListComprehension1000_Direct"}}) {
    double a = c.ns(ours), b = c.ns(ref);
    if (a < 0 || b < 0) {
      std::printf("%-26s %12s\n", label, "skipped");
      continue;
    }
    std::printf("%-26s %12.1f %8.2f %14.1f %8.2f %7.2fx\n", label, a, c.counter(ours, "allocs"), b,
                c.counter(ref, "allocs"), b / a);
  }
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
