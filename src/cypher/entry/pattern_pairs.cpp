// Counting the uniqueness pairs of each MATCH.
#include "cypher/entry/pattern_pairs.h"

#include <algorithm>
#include <vector>

namespace dadavid::cypher {
namespace {

// Pairs of relationships from two different patterns, counting a variable
// written in two patterns twice: an upper bound, which is all a stack needs.
template <class Patterns, class PatternOf>
uint64_t pairs_of(const Patterns& patterns, PatternOf&& pattern_of) {
  uint64_t earlier = 0, pairs = 0;
  for (const auto& p : patterns) {
    const uint64_t rels = pattern_of(p).rels.size();
    pairs += rels * earlier;
    earlier += rels;
  }
  return pairs;
}

uint64_t match_part_pairs(const MatchPart& m) {
  return pairs_of(m.patterns, [](const Pattern& p) -> const Pattern& { return p; });
}

uint64_t query_pairs(const Statement::Query& q) {
  uint64_t peak = pairs_of(q.patterns, [](const Pattern& p) -> const Pattern& { return p; });
  auto clause_pairs = [](const std::vector<MatchClause>& clauses) {
    return pairs_of(clauses, [](const MatchClause& c) -> const Pattern& { return c.pattern; });
  };
  for (const Clause& c : q.clauses) {
    if (const auto* m = std::get_if<Clause::Match>(&c.node))
      peak = std::max(peak, clause_pairs(m->match_clauses));
    else if (const auto* o = std::get_if<Clause::OptionalMatch>(&c.node))
      peak = std::max(peak, clause_pairs(o->match_clauses));
  }
  return peak;
}

}  // namespace

uint64_t peak_pattern_pairs(const Statement& statement) {
  using S = Statement;
  uint64_t peak = 0;
  // Unions nest to the right as deeply as they chain: a work list, not
  // recursion.
  std::vector<const Statement*> pending = {&statement};
  while (!pending.empty()) {
    const Statement& s = *pending.back();
    pending.pop_back();
    std::visit(
        [&](const auto& n) {
          using N = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<N, S::Query>) {
            peak = std::max(peak, query_pairs(n));
          } else if constexpr (std::is_base_of_v<MatchPart, N>) {
            peak = std::max(peak, match_part_pairs(n));
          } else if constexpr (std::is_same_v<N, S::Union>) {
            if (n.left) pending.push_back(n.left.get());
            if (n.right) pending.push_back(n.right.get());
          } else if constexpr (std::is_same_v<N, S::Foreach>) {
            for (const Statement& b : n.body) pending.push_back(&b);
          } else if constexpr (std::is_same_v<N, S::Pipeline>) {
            for (const Statement& b : n.statements) pending.push_back(&b);
          }
        },
        s.node);
  }
  return peak;
}

}  // namespace dadavid::cypher
