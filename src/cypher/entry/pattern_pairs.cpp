// Counting the uniqueness pairs of each MATCH.
#include "cypher/entry/pattern_pairs.h"

#include <algorithm>
#include <vector>

namespace dadavid::cypher {
namespace {

void keep_peak(PatternPairPeaks& peak, const PatternPairPeaks& one) {
  peak.pairs = std::max(peak.pairs, one.pairs);
  if (one.volume > peak.volume) {
    peak.volume = one.volume;
    peak.volume_pairs = one.volume_pairs;
    peak.volume_elements = one.volume_elements;
  }
}

// Pairs of relationships from two different patterns, counting a variable
// written in two patterns twice: an upper bound, which is all a stack needs.
// The volume multiplies them by the patterns' nodes and relationships.
template <class Patterns, class PatternOf>
PatternPairPeaks pairs_of(const Patterns& patterns, PatternOf&& pattern_of) {
  uint64_t earlier = 0, pairs = 0, elements = 0;
  for (const auto& p : patterns) {
    const uint64_t rels = pattern_of(p).rels.size();
    pairs += rels * earlier;
    earlier += rels;
    elements += 1 + 2 * rels;
  }
  return {pairs, pairs * elements, pairs, elements};
}

PatternPairPeaks match_part_pairs(const MatchPart& m) {
  return pairs_of(m.patterns, [](const Pattern& p) -> const Pattern& { return p; });
}

PatternPairPeaks query_pairs(const Statement::Query& q) {
  PatternPairPeaks peak =
      pairs_of(q.patterns, [](const Pattern& p) -> const Pattern& { return p; });
  auto clause_pairs = [](const std::vector<MatchClause>& clauses) {
    return pairs_of(clauses, [](const MatchClause& c) -> const Pattern& { return c.pattern; });
  };
  for (const Clause& c : q.clauses) {
    if (const auto* m = std::get_if<Clause::Match>(&c.node))
      keep_peak(peak, clause_pairs(m->match_clauses));
    else if (const auto* o = std::get_if<Clause::OptionalMatch>(&c.node))
      keep_peak(peak, clause_pairs(o->match_clauses));
  }
  return peak;
}

}  // namespace

PatternPairPeaks pattern_pair_peaks(const Statement& statement) {
  using S = Statement;
  PatternPairPeaks peak;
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
            keep_peak(peak, query_pairs(n));
          } else if constexpr (std::is_base_of_v<MatchPart, N>) {
            keep_peak(peak, match_part_pairs(n));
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

uint64_t peak_pattern_pairs(const Statement& statement) {
  return pattern_pair_peaks(statement).pairs;
}

}  // namespace dadavid::cypher
