// Splitting the terminal's predicates and scanning its first label.
#include "cypher/exec/vectorized/terminal_candidates.h"

#include <cstdint>

#include "core/snapshot/rebuild.h"
#include "core/store/reads.h"
#include "cypher/exec/vectorized/gather.h"

namespace dadavid::cypher {
namespace {

// The relationships of the sources in one direction, by the published
// snapshot's degrees (of every type: an estimate of the expansion's work,
// not a count); sources it does not know add nothing.
uint64_t degree_sum(const core::GraphHandle& graph, const std::vector<uint64_t>& sources,
                    bool incoming) {
  // Degrees come from the snapshot in memory, so estimating the work reads no relationship
  // records.
  const core::SnapshotPtr snap = core::load_snapshot(graph);
  // With no snapshot the estimate is 0, and terminal_candidates then declines for a label that has
  // at least one node.
  if (!snap) return 0;
  uint64_t sum = 0;
  for (uint64_t id : sources) {
    const auto row = snap->id_to_index.find(id);
    if (!row) continue;
    const uint64_t d = incoming ? snap->in_degree(*row) : snap->out_degree(*row);
    // The sum stops at UINT64_MAX; a wrapped total would look small and wrongly rule out the scan.
    sum = d > UINT64_MAX - sum ? UINT64_MAX : sum + d;
  }
  return sum;
}

}  // namespace

// The pointers in `others` refer to elements of `*stage`, so the stage must stay alive and
// unresized while the result is in use.
std::optional<TerminalPredicates> split_stage_predicates(const Stage* stage,
                                                         const std::string& terminal) {
  TerminalPredicates out;
  if (!stage) return out;
  for (const StagePredicate& p : *stage) {
    for (const std::string* v : predicate_variables(p))
      if (*v != terminal) return std::nullopt;
    if (p.is_label)
      out.labels.push_back(*p.label);
    else
      out.others.push_back(&p);
  }
  return out;
}

Result<std::optional<std::vector<uint64_t>>, std::string> terminal_candidates(
    const StageEnv& env, const std::vector<const StagePredicate*>& others,
    const std::string& terminal, const std::vector<std::string>& labels,
    const std::vector<uint64_t>& sources, bool incoming) {
  using Candidates = std::optional<std::vector<uint64_t>>;
  if (labels.empty()) return Candidates();
  const core::GraphStorage& store = env.graph.store();
  // Only the first label is counted and scanned; the ids returned are not tested here against the
  // remaining labels.
  auto count = core::label_node_count(store, labels.front());
  if (!count.ok()) return err(core_error_to_string(count.error()));
  const uint64_t sum = degree_sum(env.graph, sources, incoming);
  // The first test keeps `2 * sum` from overflowing: a sum of 2^63 or more goes straight to the
  // scan. For a label of 1000 nodes, 499 relationships give 998 and decline, while 500 give 1000
  // and scan.
  if (sum < (uint64_t{1} << 63) && 2 * sum < count.value()) return Candidates();
  auto ids = core::nodes_with_label(store, labels.front());
  if (!ids.ok()) return err(core_error_to_string(ids.error()));
  StageColumns stage;
  stage.id_columns.push_back(std::move(ids).value());
  const std::vector<std::string> vars{terminal};
  // Each predicate compacts the single id column in place, so the next one tests only the
  // survivors and the ascending order is kept.
  for (const StagePredicate* p : others) DADAVID_TRY(filter_stage(env, *p, vars, stage));
  return Candidates(std::move(stage.id_columns.front()));
}

}  // namespace dadavid::cypher
