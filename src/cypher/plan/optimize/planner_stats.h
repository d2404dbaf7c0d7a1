// What the optimizer reads from the store while it plans one statement: one
// object per `optimize_plan` call, shared by its nested calls, that answers
// each question at most once and remembers the answer for the rest of the
// call. Without a graph handle every answer is "unknown", and the steps fall
// back to their fixed defaults.
//
// Every answer is advisory: a failed read is "unknown", never an error, and
// the plan's rows never depend on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/graph_handle.h"
#include "cypher/plan/logical/logical_plan.h"

namespace dadavid::cypher {

class PlannerStats {
 public:
  explicit PlannerStats(const core::GraphHandle* graph) : graph_(graph) {}
  PlannerStats(const PlannerStats&) = delete;
  PlannerStats& operator=(const PlannerStats&) = delete;

  const core::GraphHandle* graph() const noexcept { return graph_; }
  bool has_graph() const noexcept { return graph_ != nullptr; }

  // Nodes carrying the label (a label never created has 0).
  std::optional<uint64_t> label_node_count(std::string_view label);

  // Answered from the edge statistics and the property histograms by the
  // join-order and seek statistics; until those reads are wired in, each is
  // "unknown" and the estimate takes its documented fallback.
  std::optional<double> expand_fanout(std::string_view label, std::string_view type,
                                      bool is_incoming);
  std::optional<double> label_pair_fanout(std::string_view source_label, std::string_view type,
                                          std::string_view target_label, bool is_incoming);
  std::optional<uint64_t> edge_type_count(std::string_view type);
  std::optional<uint64_t> node_counter();
  std::optional<double> predicate_selectivity(const FilterExpr& predicate);

  // The estimates of subtrees below barrier projections and write parts:
  // their nested calls are done when an outer join asks, so a chain of WITH
  // clauses is estimated once, not once per join above it.
  std::optional<uint64_t> remembered_estimate(const LogicalPlan* subtree) const;
  void remember_estimate(const LogicalPlan* subtree, uint64_t estimate);

  // How many store reads this object has made (for tests and benchmarks).
  uint64_t reads() const noexcept { return reads_; }

 private:
  const core::GraphHandle* graph_;
  std::unordered_map<std::string, std::optional<uint64_t>> label_counts_;
  std::unordered_map<const LogicalPlan*, uint64_t> estimates_;
  uint64_t reads_ = 0;
};

}  // namespace dadavid::cypher
