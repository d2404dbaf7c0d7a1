// The query entry's cost: a parse-cache hit on 1, 4 and 8 threads (each
// thread has its own cache, so hits should scale with the threads), and an
// uncached parse of a statement corpus with and without validation, to see
// what validation adds to parsing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cypher/entry/query_entry.h"
#include "cypher/entry/statement_driver.h"
#include "cypher/parser/lexer.h"

namespace {

using namespace dadavid::cypher;

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = {
      "MATCH (n:Person {name: $name}) RETURN n",
      "MATCH (a:Person)-[r:KNOWS]->(b:Person) WHERE a.age > 30 AND b.city = 'Oslo' RETURN a.name, "
      "b.name, r.since ORDER BY r.since DESC LIMIT 10",
      "MATCH (n) WITH n.city AS city, count(*) AS c WHERE c > 2 RETURN city, c ORDER BY c",
      "UNWIND range(1, 100) AS i CREATE (:Item {id: i, name: 'item' + toString(i)})",
      "MERGE (a:User {id: $id}) ON CREATE SET a.created = timestamp() ON MATCH SET a.seen = 1",
      "MATCH (a)-[:R*1..3]->(b) WHERE any(x IN b.tags WHERE x STARTS WITH 'a') RETURN "
      "DISTINCT b.name AS name, [p IN b.list WHERE p > 0 | p * 2] AS doubled",
      "MATCH (n:Doc) WHERE n.score > 0.5 RETURN n.title, CASE WHEN n.score > 0.9 THEN 'high' "
      "ELSE 'low' END AS band, reduce(s = 0, x IN n.parts | s + x) AS total",
      "MATCH (a) RETURN a.x AS x UNION MATCH (b) RETURN b.x AS x",
  };
  return texts;
}

void BM_CacheHit(benchmark::State& state) {
  const std::string& text = corpus()[1];
  if (!parse_query_cached(text).ok()) state.SkipWithError("corpus text does not parse");
  for (auto _ : state) {
    auto hit = parse_query_cached(text);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Lexing and the grammar alone, no pre-pass or validation.
void BM_ParseOnly(benchmark::State& state) {
  std::vector<std::vector<SpannedToken>> tokens;
  for (const std::string& t : corpus()) tokens.push_back(lex_tokens(t).value());
  for (auto _ : state)
    for (size_t i = 0; i < tokens.size(); ++i) {
      auto parsed = parse_statement_sequence(corpus()[i], tokens[i]);
      benchmark::DoNotOptimize(parsed);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_ParseOnly);

// The same with the pre-pass and validation.
void BM_ParseAndValidate(benchmark::State& state) {
  std::vector<std::vector<SpannedToken>> tokens;
  for (const std::string& t : corpus()) tokens.push_back(lex_tokens(t).value());
  for (auto _ : state)
    for (size_t i = 0; i < tokens.size(); ++i) {
      auto parsed = parse_tokens(corpus()[i], tokens[i]);
      if (!parsed.ok()) state.SkipWithError(parsed.error().message.c_str());
      benchmark::DoNotOptimize(parsed);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokens.size()));
}
BENCHMARK(BM_ParseAndValidate);

// What an uncached parse has to do on the calling thread: lexing, the
// grammar, the pre-pass and validation. BM_ParseQueryUncached against this
// is the price of the large-stack hand-off and the pre-scan.
void BM_LexParseAndValidate(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : corpus()) {
      auto tokens = lex_tokens(t);
      auto parsed = parse_tokens(t, tokens.value());
      benchmark::DoNotOptimize(parsed);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().size()));
}
BENCHMARK(BM_LexParseAndValidate);

// The whole uncached entry: lexer, pre-scan, grammar and validation.
void BM_ParseQueryUncached(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : corpus()) {
      auto parsed = parse_query(t);
      benchmark::DoNotOptimize(parsed);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().size()));
}
BENCHMARK(BM_ParseQueryUncached);

}  // namespace

BENCHMARK_MAIN();
