// Speed of the Cypher statement grammar without the parse cache: lexing and
// parsing a corpus of typical statements from 200 bytes to 8 KB, against
// the expression grammar alone over texts of the same sizes (the statement
// forms re-read MATCH-led statements several times, and the cost per byte
// should stay within a small multiple of the expression cost), and an
// IMPORT-style script of 100k CREATE statements parsed one by one.
// Allocations per parse are counted by replacing the global allocator.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "cypher/parser/expr_parser.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/statement_parser.h"
#include "statement_generator.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replaced operator new takes from malloc, so its delete gives back to
// free; gcc sees only the inlined pair and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using namespace dadavid::cypher;
using dadavid::bench::statement_corpus;

// Expressions of the same sizes: the WHERE conditions alone.
std::vector<std::string> expression_corpus(size_t bytes) {
  std::vector<std::string> out;
  std::mt19937 rng(static_cast<uint32_t>(bytes));
  for (int i = 0; i < 24; ++i) {
    std::string e = "n.age > 1";
    while (e.size() < bytes)
      e += " AND n.name STARTS WITH 'a" + std::to_string(rng() % 1000) + "' AND n.x IN [1, 2, " +
           std::to_string(rng() % 1000) + "]";
    out.push_back(e);
  }
  return out;
}

size_t total_size(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

bool parse_one(const std::string& text) {
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return false;
  auto r = parse_statement(text, tokens.value());
  benchmark::DoNotOptimize(r);
  return r.ok();
}

void report(benchmark::State& state, size_t parses, size_t bytes, uint64_t allocations) {
  const auto n = static_cast<double>(state.iterations() * parses);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["statements/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["allocs/parse"] = static_cast<double>(allocations) / n;
}

void BM_StatementLexAndParse(benchmark::State& state) {
  const auto texts = statement_corpus(static_cast<size_t>(state.range(0)));
  for (const auto& t : texts)
    if (!parse_one(t)) state.SkipWithError("corpus statement does not parse");
  const uint64_t before = g_allocations.load();
  for (auto _ : state)
    for (const auto& t : texts) parse_one(t);
  report(state, texts.size(), total_size(texts), g_allocations.load() - before);
}
BENCHMARK(BM_StatementLexAndParse)->Arg(200)->Arg(1024)->Arg(8192);

// The yardstick: the expression grammar alone over texts of the same sizes.
void BM_ExpressionLexAndParse(benchmark::State& state) {
  const auto texts = expression_corpus(static_cast<size_t>(state.range(0)));
  for (const auto& t : texts)
    if (!parse_expression(t).ok()) state.SkipWithError("corpus expression does not parse");
  const uint64_t before = g_allocations.load();
  for (auto _ : state)
    for (const auto& t : texts) {
      auto r = parse_expression(t);
      benchmark::DoNotOptimize(r);
    }
  report(state, texts.size(), total_size(texts), g_allocations.load() - before);
}
BENCHMARK(BM_ExpressionLexAndParse)->Arg(200)->Arg(1024)->Arg(8192);

// An exported copy script read back: 100k CREATE statements, each lexed and
// parsed on its own.
void BM_ImportScript100k(benchmark::State& state) {
  std::vector<std::string> script;
  script.reserve(100000);
  for (int i = 0; i < 100000; ++i)
    script.push_back("CREATE (:Person {id: " + std::to_string(i) + ", name: 'person " +
                     std::to_string(i) + "', age: " + std::to_string(i % 90) + "})");
  const uint64_t before = g_allocations.load();
  for (auto _ : state)
    for (const auto& s : script)
      if (!parse_one(s)) state.SkipWithError("script statement does not parse");
  report(state, script.size(), total_size(script), g_allocations.load() - before);
}
BENCHMARK(BM_ImportScript100k)->Unit(benchmark::kMillisecond);

// The worst specified retry: a long UNION chain whose last statement fails.
void BM_UnionChainBadTail(benchmark::State& state) {
  std::string text = "RETURN 0";
  for (int64_t i = 1; i < state.range(0); ++i) text += " UNION RETURN " + std::to_string(i);
  text += " UNION RETURN";
  for (auto _ : state) parse_one(text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnionChainBadTail)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
