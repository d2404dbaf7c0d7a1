// Random but repeatable Cypher statements of the shapes applications send,
// grown to a chosen size: MATCH with long WHERE conditions, CREATE with big
// property maps, MERGE with many assignments. Shared by the parser
// benchmarks.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace dadavid::bench {

// Random but repeatable statements of the shapes applications send.
class StatementGenerator {
 public:
  explicit StatementGenerator(uint32_t seed) : rng_(seed) {}

  static constexpr int kShapes = 6;

  // One statement at least `bytes` long, its WHERE, property maps and item
  // lists grown to fit.
  std::string of_size(size_t bytes) { return of_shape(static_cast<int>(below(kShapes)), bytes); }

  // The same of one shape, 0 to kShapes - 1. Every shape validates: the
  // conditions name `n`, which each shape binds.
  std::string of_shape(int shape, size_t bytes) {
    switch (shape) {
      case 0:
        return grow("MATCH (n:Person {name: $name})-[:KNOWS*1..2]->(b:Person) WHERE ",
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
        return grow("UNWIND $rows AS row MATCH (n {id: row.a}), (b {id: row.b}) WHERE ",
                    &StatementGenerator::condition, " CREATE (n)-[:R {w: row.w}]->(b)", bytes);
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

// 24 statements of at least `bytes` each, of random shapes, the same for
// the same size.
inline std::vector<std::string> statement_corpus(size_t bytes) {
  StatementGenerator gen(static_cast<uint32_t>(bytes));
  std::vector<std::string> out;
  for (int i = 0; i < 24; ++i) out.push_back(gen.of_size(bytes));
  return out;
}

// 24 statements of at least `bytes` each, every shape four times, so that
// corpora of two sizes hold the same mix.
inline std::vector<std::string> statement_corpus_of_each_shape(size_t bytes) {
  StatementGenerator gen(7);
  std::vector<std::string> out;
  for (int i = 0; i < 24; ++i) out.push_back(gen.of_shape(i % StatementGenerator::kShapes, bytes));
  return out;
}

}  // namespace dadavid::bench
