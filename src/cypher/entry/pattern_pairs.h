// How many relationship-uniqueness tests a statement's plan will stack.
//
// The comma-separated patterns of one MATCH are planned apart and joined,
// and every pair of relationships from two different patterns gets a
// `Filter` of its own above the join, so a MATCH of n one-hop patterns
// plans n(n-1)/2 filters, one on top of another. The pre-scan sees none of
// this (commas end its chains), yet planning, optimizing and running walk
// that chain recursively: past a few thousand filters the calling thread's
// stack is not enough. The count below makes such statements deep, and
// refuses those that no stack would hold.
#pragma once

#include <cstdint>

#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// From this many pairs in one MATCH, the statement runs on a large stack.
inline constexpr uint64_t kDeepPatternPairs = 256;
// Above this many, it is refused before planning.
inline constexpr uint64_t kMaxPatternPairs = 100000;
// Every pair's filter is planned knowing the MATCH's variables, so what
// planning allocates (and its time) grows with pairs times the patterns'
// nodes and relationships, some 20 bytes each: 177 one-relationship
// patterns (15,576 pairs among 531 nodes and relationships) take about
// 150 MB and half a second, 300 variable-length patterns took most of a
// gigabyte, and the 450 of the pair bound alone would take some 2.5 GB.
// Above this volume the MATCH is refused; it is the bound that decides
// first, since n pairs need at least sqrt(2n) relationships.
inline constexpr uint64_t kMaxPatternPairVolume = uint64_t{1} << 23;

struct PatternPairPeaks {
  uint64_t pairs = 0;
  uint64_t volume = 0;  // pairs times nodes and relationships, in one MATCH
  // The MATCH of the largest volume: its pairs and its nodes and
  // relationships, for the message that refuses it.
  uint64_t volume_pairs = 0, volume_elements = 0;
};

// The largest number of cross-pattern relationship pairs of any one MATCH
// (or the MATCH part of a short form) in the statement, its unions, FOREACH
// bodies and pipelined statements included.
PatternPairPeaks pattern_pair_peaks(const Statement& statement);
uint64_t peak_pattern_pairs(const Statement& statement);

}  // namespace dadavid::cypher
