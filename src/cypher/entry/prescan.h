// The nesting pre-scan: one cheap pass over a query's tokens that measures
// how deeply the text nests before any recursive parsing starts. Brackets and
// CASE open frames, operators lengthen the chain of the innermost frame,
// commas and clause keywords end a chain, and UNION adds to the cost until
// the next semicolon. Clause keywords are counted until the next semicolon
// too: planning and execution recurse once per clause. Its peaks decide whether the text is
// refused, parsed on the large-stack thread, or marked deep for execution.
//
// It is a measure of the token list, not of the grammar: shapes the grammar
// nests without any of these tokens (accessor chains, for one) cost nothing
// here and are measured by the parser itself.
#pragma once

#include <cstdint>
#include <vector>

#include "cypher/parser/token.h"

namespace dadavid::cypher {

inline constexpr uint64_t kBracketCost = 70;
inline constexpr uint64_t kCaseCost = 14;
inline constexpr uint64_t kOperatorCost = 21;
inline constexpr uint64_t kUnionCost = 14;
// A text whose peak cost is above this is refused unparsed.
inline constexpr uint64_t kMaxNestingCost = 100000;
// A statement of more clause keywords than this is refused unparsed: its
// plan would recurse deeper than even the large stack holds (a clause takes
// up to about 2 KiB of it).
inline constexpr uint64_t kMaxClauses = 32768;
// A text whose peak cost reaches this is deep: it executes on a large stack.
inline constexpr uint64_t kDeepNestingCost = 1001;
// Up to these peaks a text parses on the calling thread.
inline constexpr uint64_t kShallowDepth = 2;
inline constexpr uint64_t kShallowChain = 48;
inline constexpr uint64_t kShallowUnions = 16;

struct NestingPeaks {
  uint64_t cost = 0;
  uint64_t depth = 0;    // open frames, the bottom one not counted
  uint64_t chain = 0;    // chained operators summed over all open frames
  uint64_t unions = 0;   // UNIONs since the last semicolon
  uint64_t clauses = 0;  // clause keywords since the last semicolon
  friend bool operator==(const NestingPeaks&, const NestingPeaks&) = default;
};

NestingPeaks prescan_nesting(const std::vector<SpannedToken>& tokens);

inline bool nesting_too_deep(const NestingPeaks& p) noexcept {
  return p.cost > kMaxNestingCost;
}
inline bool too_many_clauses(const NestingPeaks& p) noexcept {
  return p.clauses > kMaxClauses;
}
inline bool nesting_is_deep(const NestingPeaks& p) noexcept {
  return p.cost >= kDeepNestingCost;
}
inline bool needs_parse_thread(const NestingPeaks& p) noexcept {
  return p.depth > kShallowDepth || p.chain > kShallowChain || p.unions > kShallowUnions;
}

}  // namespace dadavid::cypher
