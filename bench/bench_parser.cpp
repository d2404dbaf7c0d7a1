// Speed of the Cypher lexer and expression parser: throughput over a corpus
// of generated expressions from 200 bytes to 8 KB, lexing alone and the
// full parse, and the worst shapes for a backtracking parser (forms that
// fail late and fall back, chains deeper than the nesting limit).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "cypher/parser/expr_parser.h"
#include "cypher/parser/lexer.h"

namespace {

using namespace dadavid::cypher;

// Random but repeatable expressions mixing every kind of syntax.
class ExpressionGenerator {
 public:
  explicit ExpressionGenerator(uint32_t seed) : rng_(seed) {}

  // Subexpressions joined by OR until the text is at least `bytes` long.
  std::string of_size(size_t bytes) {
    // The joiner is drawn from OR, AND and +. Whole pieces are appended, so the text usually
    // overshoots `bytes`, and nothing cuts it back, since a cut could split a token or leave a
    // bracket open.
    std::string out = expr(4);
    while (out.size() < bytes) out += pick({" OR ", " AND ", " + "}) + expr(4);
    return out;
  }

 private:
  // The distribution includes both ends, hence n - 1: below(7) gives 0 to 6. n must be at least 1,
  // because 0 would wrap to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string pick(std::initializer_list<const char*> options) {
    return *(options.begin() + below(options.size()));
  }
  std::string name() { return pick({"n", "m", "person", "x", "`a b`", "total", "item"}); }

  std::string atom() {
    switch (below(7)) {
      case 0:
        return std::to_string(below(100000));
      case 1:
        return std::to_string(below(1000)) + "." + std::to_string(below(100));
      case 2:
        return "'" + name() + " text'";
      case 3:
        return "$" + pick({"p", "limit", "name"});
      case 4:
        return name() + "." + pick({"age", "name", "since"});
      case 5:
        return pick({"true", "false", "null"});
      default:
        return name();
    }
  }

  // Each level passes on depth - 1 and depth 0 yields an atom, which ends the recursion. No form
  // holds more than two full subexpressions, so expr(4) reaches at most 2^4 = 16 of them at depth
  // 0.
  std::string expr(int depth) {
    if (depth == 0) return atom();
    const int d = depth - 1;
    switch (below(14)) {
      case 0:
        // The operands get no parentheses of their own, so precedence in the parser, not the
        // nesting here, decides the shape of the tree.
        return expr(d) + pick({" = ", " <> ", " < ", " >= ", " + ", " * ", " ^ "}) + expr(d);
      case 1:
        return pick({"toUpper", "size", "coalesce", "dadavid.fn"}) + "(" + expr(d) + ", " +
               expr(d) + ")";
      case 2:
        return "[" + expr(d) + ", " + expr(d) + ", " + atom() + "]";
      case 3:
        return "{a: " + expr(d) + ", b: " + atom() + "}";
      case 4:
        return "CASE WHEN " + expr(d) + " THEN " + expr(d) + " ELSE " + atom() + " END";
      case 5:
        return "[x IN " + expr(d) + " WHERE x > " + atom() + " | x.name]";
      case 6:
        return "count(DISTINCT " + expr(d) + ")";
      case 7:
        return expr(d) + " IS NOT NULL";
      case 8:
        return "NOT " + expr(d);
      case 9:
        return "-" + atom();
      case 10:
        return expr(d) + " STARTS WITH 'pre'";
      case 11:
        return expr(d) + " IN [1, 2, 3]";
      case 12:
        return "[(a:Person {age: " + atom() + "})-[:KNOWS*1..2]->(b) | b.name]";
      default:
        return "(" + expr(d) + ")";
    }
  }

  std::mt19937 rng_;
};

// Seeding with the size gives BM_Lex and BM_LexAndParse the same 16 texts for the same argument,
// so their times can be compared. One generator makes all 16, so each text continues its random
// sequence.
std::vector<std::string> corpus(size_t bytes) {
  ExpressionGenerator gen(static_cast<uint32_t>(bytes));
  std::vector<std::string> out;
  for (int i = 0; i < 16; ++i) out.push_back(gen.of_size(bytes));
  return out;
}

size_t total_size(const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const auto& t : texts) n += t.size();
  return n;
}

void BM_Lex(benchmark::State& state) {
  const auto texts = corpus(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    for (const auto& t : texts) {
      auto r = lex_tokens(t);
      benchmark::DoNotOptimize(r);
    }
  // Uses the real lengths, as the texts can be longer than the requested size. One iteration
  // covers all 16 texts.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(texts)));
}
BENCHMARK(BM_Lex)->Arg(200)->Arg(1024)->Arg(8192);

void BM_LexAndParse(benchmark::State& state) {
  const auto texts = corpus(static_cast<size_t>(state.range(0)));
  // Checked ahead of the timed loop: a text that is refused early would make the parser look
  // faster than it is.
  for (const auto& t : texts)
    if (!parse_expression(t).ok()) state.SkipWithError("corpus text does not parse");
  for (auto _ : state)
    for (const auto& t : texts) {
      auto r = parse_expression(t);
      benchmark::DoNotOptimize(r);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_size(texts)));
}
BENCHMARK(BM_LexAndParse)->Arg(200)->Arg(1024)->Arg(8192);

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The result is not checked, because some shapes are meant to fail. The byte rate counts the whole
// text even when parsing stops early, so compare times for those.
void parse_shape(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto r = parse_expression(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// For 2 the text is "any(x IN any(x IN l))", with no WHERE at any level. If every level read its
// inside twice, 30 levels would cost 2^30 passes; with linear work, 300 takes about ten times as
// long as 30.
void BM_NestedAnyIn(benchmark::State& state) {
  parse_shape(state, repeat("any(x IN ", static_cast<size_t>(state.range(0))) + "l" +
                         repeat(")", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_NestedAnyIn)->Arg(30)->Arg(300);

void BM_NestedPercentile(benchmark::State& state) {
  parse_shape(state, repeat("percentileDisc(", static_cast<size_t>(state.range(0))) + "x" +
                         repeat(")", static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_NestedPercentile)->Arg(30)->Arg(300);

void BM_UnclosedFallbacks(benchmark::State& state) {
  // Each repeat opens two parentheses and none is closed, so 30 repeats leave 60 open, and the
  // missing ones only show at the end of the text.
  parse_shape(state, repeat("filter(x IN count(", static_cast<size_t>(state.range(0))) + "x");
}
BENCHMARK(BM_UnclosedFallbacks)->Arg(30)->Arg(300);

void BM_AccessorChain200k(benchmark::State& state) {
  // The text is 1 + 2 * 200000 = 400001 bytes long.
  parse_shape(state, "x" + repeat(".a", 200000));  // fails at the nesting limit
}
BENCHMARK(BM_AccessorChain200k)->Unit(benchmark::kMillisecond);

void BM_NestedParentheses1428(benchmark::State& state) {
  parse_shape(state, repeat("(", 1428) + "1" + repeat(")", 1428));
}
BENCHMARK(BM_NestedParentheses1428);

void BM_OperatorChain4761(benchmark::State& state) {
  // Gives 4762 operands in 9523 bytes without a single bracket, so any depth comes from the
  // operators alone.
  parse_shape(state, "1" + repeat("+1", 4761));
}
BENCHMARK(BM_OperatorChain4761);

}  // namespace

BENCHMARK_MAIN();
