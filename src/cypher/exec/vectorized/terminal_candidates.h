// The far node of a collapsed last hop (the terminal): its stage's
// predicates split into label tests and the rest, and the candidate
// terminals the counting kernel can be given when the rest is not empty.
//
// The kernel tests labels on the snapshot but no property; when the last
// stage compares the terminal's properties, the first label's nodes are
// read once and filtered, and the kernel counts only relationships that
// reach one of them. That scan pays only when the sources' relationships
// are many against the label's nodes; otherwise the collapse expands the
// hop and filters the nodes it reached.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/exec/vectorized/stage_filter.h"
#include "cypher/exec/vectorized/vectorized_query.h"

namespace dadavid::cypher {

struct TerminalPredicates {
  std::vector<std::string> labels;            // label tests on the terminal, in list order
  std::vector<const StagePredicate*> others;  // the other predicates, in list order
};

// None when a predicate reads a variable other than `terminal`; no stage
// gives two empty lists.
std::optional<TerminalPredicates> split_stage_predicates(const Stage* stage,
                                                         const std::string& terminal);

// None when there is no terminal label, or when the sources' relationships
// in the hop's direction (summed over the snapshot's degrees) number less
// than half the first label's nodes. Else the first label's nodes (ascending)
// that pass every one of `others`.
Result<std::optional<std::vector<uint64_t>>, std::string> terminal_candidates(
    const StageEnv& env, const std::vector<const StagePredicate*>& others,
    const std::string& terminal, const std::vector<std::string>& labels,
    const std::vector<uint64_t>& sources, bool incoming);

}  // namespace dadavid::cypher
