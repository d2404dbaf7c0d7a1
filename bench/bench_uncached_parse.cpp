// What a query text costs the first time it is seen, and how that grows.
//
// Table 1: the uncached entry (`parse_query`: lexer, pre-scan, the
// large-stack hand-off when the text nests, grammar, pre-pass, validation)
// against the same lexing, grammar and validation on the calling thread,
// over a corpus of typical statements. Their ratio is the price of the
// entry itself.
//
// Table 2: shapes whose cost should grow with their size, each parsed at
// 10 and at 100 units through `parse_query`. "vs linear" is the time ratio
// over the size ratio: 1.0 is linear, and more means the shape grows faster
// than its text.
//
// Every figure is a median over rounds that alternate the order of the
// contenders.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "alternating.h"
#include "cypher/entry/query_entry.h"
#include "cypher/entry/statement_driver.h"
#include "cypher/parser/lexer.h"
#include "statement_generator.h"

namespace {

using namespace dadavid::cypher;
using dadavid::bench::alternating_medians;
using dadavid::bench::Contender;

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = {
      "MATCH (n:Person {name: $name}) RETURN n",
      "MATCH (n {k: [1]}) RETURN n",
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
      "CREATE (a:Person {name: 'x', tags: ['a', 'b'], meta: {since: date('2020-01-01')}})",
  };
  return texts;
}

void parse_all_uncached(const std::vector<std::string>& texts, int repeat) {
  for (int r = 0; r < repeat; ++r)
    for (const std::string& t : texts) {
      auto parsed = parse_query(t);
      if (!parsed.ok() && parsed.error().message.empty()) std::abort();
    }
}

void parse_all_here(const std::vector<std::string>& texts, int repeat) {
  for (int r = 0; r < repeat; ++r)
    for (const std::string& t : texts) {
      auto tokens = lex_tokens(t);
      auto parsed = parse_tokens(t, tokens.value());
      if (!parsed.ok() && parsed.error().message.empty()) std::abort();
    }
}

void print_entry_table() {
  const auto& texts = corpus();
  for (const std::string& t : texts)
    if (!parse_query(t).ok()) std::fprintf(stderr, "corpus text does not parse: %s\n", t.c_str());
  constexpr int kRepeat = 200;
  auto m = alternating_medians({{"entry", [&] { parse_all_uncached(texts, kRepeat); }},
                                {"here", [&] { parse_all_here(texts, kRepeat); }}},
                               15);
  const double per = 1e6 / (kRepeat * static_cast<double>(texts.size()));
  std::printf("uncached parse of %zu typical statements (us per statement, median of 15 rounds)\n",
              texts.size());
  std::printf("%-44s%12s\n", "", "us");
  std::printf("%-44s%12.2f\n", "parse_query (uncached entry)", m[0] * per);
  std::printf("%-44s%12.2f\n", "lex + parse + validate on the caller", m[1] * per);
  std::printf("%-44s%11.2fx   (goal: at most 1.3x)\n\n", "ratio", m[0] / m[1]);
}

struct Shape {
  const char* name;
  const char* unit;
  std::function<std::vector<std::string>(int)> texts;  // texts of n units
  bool fails = false;  // refused by validation, which is part of the cost
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> one(std::string s) {
  return {std::move(s)};
}

std::vector<Shape> shapes() {
  return {
      {"nested any(x IN ...) in WHERE", "levels",
       [](int n) {
         return one("MATCH (n) WHERE " + repeat("any(x IN n.list WHERE ", n) + "x > 1" +
                    repeat(")", n) + " RETURN n");
       }},
      {"nested percentileDisc(...)", "levels",
       [](int n) {
         return one("MATCH (n) RETURN " + repeat("percentileDisc(", n) + "n.x" +
                    repeat(", 0.5)", n));
       },
       true},
      {"typical statements", "x 82 bytes",
       [](int n) {
         return dadavid::bench::statement_corpus_of_each_shape(static_cast<size_t>(n) * 82);
       }},
      {"CREATE clauses naming variables", "clauses",
       [](int n) {
         std::string s;
         for (int i = 0; i < n; ++i)
           s += "CREATE (a" + std::to_string(i) + ":Person {name: 'p" + std::to_string(i) +
                "', age: " + std::to_string(i % 90) + "}) ";
         return one(s);
       }},
      {"CREATE clauses, anonymous nodes", "clauses",
       [](int n) {
         std::string s;
         for (int i = 0; i < n; ++i)
           s += "CREATE (:Person {name: 'p" + std::to_string(i) +
                "', age: " + std::to_string(i % 90) + "}) ";
         return one(s);
       }},
  };
}

void print_growth_table() {
  constexpr int kSmall = 10, kBig = 100;
  std::printf("growth from %d to %d units through parse_query (median of 9 rounds)\n", kSmall,
              kBig);
  std::printf("%-34s%-12s%14s%14s%10s%12s\n", "shape", "unit", "10 units us", "100 units us",
              "growth", "vs linear");
  bool all = true;
  for (const Shape& s : shapes()) {
    const auto small = s.texts(kSmall), big = s.texts(kBig);
    for (const auto* texts : {&small, &big})
      for (const std::string& t : *texts)
        if (auto r = parse_query(t); !r.ok() && !s.fails)
          std::fprintf(stderr, "%s: %s\n", s.name, r.error().message.c_str());
    // Enough runs of the small texts that both sides take a measurable time.
    const int small_runs = 20 * (kBig / kSmall);
    auto m = alternating_medians({{"small", [&] { parse_all_uncached(small, small_runs); }},
                                  {"big", [&] { parse_all_uncached(big, 20); }}},
                                 9);
    const double t_small = m[0] / small_runs / small.size() * 1e6;
    const double t_big = m[1] / 20 / big.size() * 1e6;
    const double growth = t_big / t_small;
    const double vs_linear = growth / (kBig / kSmall);
    all = all && vs_linear <= 1.5;
    std::printf("%-34s%-12s%14.2f%14.2f%9.1fx%11.2fx\n", s.name, s.unit, t_small, t_big, growth,
                vs_linear);
  }
  std::printf("goal: every shape within 1.5x of linear: %s\n", all ? "met" : "MISSED");
}

}  // namespace

int main() {
  print_entry_table();
  print_growth_table();
  return 0;
}
