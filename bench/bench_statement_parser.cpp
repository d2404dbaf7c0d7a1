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

// Random but repeatable statements of the shapes applications send.
class StatementGenerator {
 public:
  explicit StatementGenerator(uint32_t seed) : rng_(seed) {}

  // One statement at least `bytes` long, its WHERE, property maps and item
  // lists grown to fit.
  std::string of_size(size_t bytes) {
    switch (below(6)) {
      case 0:
        return grow("MATCH (a:Person {name: $name})-[:KNOWS*1..2]->(b:Person) WHERE ",
                    &StatementGenerator::condition,
                    " RETURN b.name AS name, count(*) AS c ORDER BY c DESC LIMIT 10", bytes);
      case 1:
        return grow("CREATE (n:Item {", &StatementGenerator::entry, "}) RETURN n", bytes);
      case 2:
        return grow("MERGE (n:Person {id: 1}) ON CREATE SET ", &StatementGenerator::assignment,
                    " ON MATCH SET n.seen = true RETURN n", bytes);
      case 3:
        return grow("MATCH (n:Person) WHERE ", &StatementGenerator::condition,
                    " SET n.flag = true RETURN n", bytes);
      case 4:
        return grow("MATCH (n) WITH n, size([(n)--(m) | m]) AS d WHERE ",
                    &StatementGenerator::condition, " RETURN n.name, d ORDER BY d", bytes);
      default:
        return grow("UNWIND $rows AS row MATCH (a {id: row.a}), (b {id: row.b}) WHERE ",
                    &StatementGenerator::condition, " CREATE (a)-[:R {w: row.w}]->(b)", bytes);
    }
  }

 private:
  using Piece = std::string (StatementGenerator::*)();

  std::string grow(const std::string& head, Piece piece, const std::string& tail, size_t bytes) {
    std::string middle = (this->*piece)();
    const std::string joiner = piece == &StatementGenerator::condition ? " AND " : ", ";
    while (head.size() + middle.size() + tail.size() < bytes) middle += joiner + (this->*piece)();
    return head + middle + tail;
  }

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string number() { return std::to_string(below(100000)); }
  std::string key() {
    static const char* keys[] = {"age", "name", "since", "score", "city", "x"};
    return keys[below(6)];
  }

  std::string condition() {
    switch (below(5)) {
      case 0:
        return "n.age > " + number();
      case 1:
        return "n.name STARTS WITH 'a" + number() + "'";
      case 2:
        return "n." + key() + " IN [1, 2, " + number() + "]";
      case 3:
        return "(n.score * 2 + " + number() + ") <> n.x";
      default:
        return "n." + key() + " IS NOT NULL";
    }
  }
  std::string entry() { return key() + number() + ": '" + number() + " text'"; }
  std::string assignment() { return "n." + key() + number() + " = " + number(); }

  std::mt19937 rng_;
};

std::vector<std::string> statement_corpus(size_t bytes) {
  StatementGenerator gen(static_cast<uint32_t>(bytes));
  std::vector<std::string> out;
  for (int i = 0; i < 24; ++i) out.push_back(gen.of_size(bytes));
  return out;
}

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
