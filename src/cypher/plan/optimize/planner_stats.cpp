// The store reads behind the optimizer's estimates, remembered per call.
#include "cypher/plan/optimize/planner_stats.h"

#include "core/store/reads.h"

namespace dadavid::cypher {

std::optional<uint64_t> PlannerStats::label_node_count(std::string_view label) {
  if (!graph_) return std::nullopt;
  std::string key(label);
  if (auto it = label_counts_.find(key); it != label_counts_.end()) return it->second;
  ++reads_;
  auto count = core::label_node_count(graph_->store(), label);
  std::optional<uint64_t> answer;
  if (count.ok()) answer = count.value();
  label_counts_.emplace(std::move(key), answer);
  return answer;
}

std::optional<uint64_t> PlannerStats::remembered_estimate(const LogicalPlan* subtree) const {
  auto it = estimates_.find(subtree);
  if (it == estimates_.end()) return std::nullopt;
  return it->second;
}

void PlannerStats::remember_estimate(const LogicalPlan* subtree, uint64_t estimate) {
  estimates_[subtree] = estimate;
}

std::optional<double> PlannerStats::expand_fanout(std::string_view, std::string_view, bool) {
  return std::nullopt;
}

std::optional<double> PlannerStats::label_pair_fanout(std::string_view, std::string_view,
                                                      std::string_view, bool) {
  return std::nullopt;
}

std::optional<uint64_t> PlannerStats::edge_type_count(std::string_view) {
  return std::nullopt;
}

std::optional<uint64_t> PlannerStats::node_counter() {
  return std::nullopt;
}

std::optional<double> PlannerStats::predicate_selectivity(const FilterExpr&) {
  return std::nullopt;
}

}  // namespace dadavid::cypher
