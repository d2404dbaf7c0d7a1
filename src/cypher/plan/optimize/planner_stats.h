// What the optimizer reads from the store while it plans one statement: one
// object per `optimize_plan` call, shared by its nested calls, that answers
// each question at most once and remembers the answer for the rest of the
// call. Without a graph handle every answer is "unknown", and the steps fall
// back to their fixed defaults.
//
// Every answer is advisory: a failed read is "unknown", never an error, and
// the plan's rows never depend on it. Reads are point lookups, each in a
// short read transaction of its own; the catalog id of a name and the
// stored count under it come from one transaction, and the edge statistics
// are consulted under their mutex once per key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/graph_handle.h"
#include "core/store/ids.h"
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
  std::optional<uint64_t> label_count_estimate(std::string_view label);
  // Relationships of the type, or of each alternative of "A|B" (a type
  // never created has 0).
  std::optional<uint64_t> edge_type_count(std::string_view type);
  // The node id counter: every node ever created, deleted ones included.
  std::optional<uint64_t> node_count_estimate();
  // Edges of the type per node of the label, in the hop's direction, from
  // the materialized edge statistics while they are usable.
  std::optional<double> expand_fanout_estimate(std::string_view label, std::string_view type,
                                               bool is_incoming);
  // Edges of the type between the two labels per node of the source label.
  std::optional<double> label_pair_fanout(std::string_view source_label, std::string_view type,
                                          std::string_view target_label, bool is_incoming);
  // True when the node property index of (label, property) holds an entry.
  bool has_node_prop_index(std::string_view label, std::string_view property);
  // The fraction of rows a comparison of a property with a literal keeps,
  // from the property's histogram.
  std::optional<double> predicate_selectivity(const FilterExpr& predicate);

  // The estimates of subtrees below barrier projections and write parts:
  // their nested calls are done when an outer join asks, so a chain of WITH
  // clauses is estimated once, not once per join above it.
  std::optional<uint64_t> remembered_estimate(const LogicalPlan* subtree) const;
  void remember_estimate(const LogicalPlan* subtree, uint64_t estimate);

  // How many store reads this object has made: read transactions begun and
  // edge-statistics lookups (for tests and benchmarks).
  uint64_t reads() const noexcept { return reads_; }

 private:
  // A catalog name's id (absent: never created) and the count stored under
  // it (0 when never created); both absent when the read failed.
  struct NamedCount {
    bool ok = false;
    std::optional<uint32_t> id;
    uint64_t count = 0;
  };
  const NamedCount& label_entry(std::string_view label);
  const NamedCount& type_entry(std::string_view type);
  // The edge statistics' count for one key, when they are materialized and
  // fresh enough for the type; `which` picks the map.
  enum class EdgeCountMap : uint8_t { Outgoing, Incoming, Pair };
  std::optional<uint64_t> edge_stats_count(EdgeCountMap which, uint32_t first, uint32_t type,
                                           uint32_t last, uint64_t current_type_count);

  const core::GraphHandle* graph_;
  std::unordered_map<std::string, NamedCount> labels_;
  std::unordered_map<std::string, NamedCount> types_;
  std::optional<std::optional<uint64_t>> node_counter_;
  std::unordered_map<std::string, std::optional<uint64_t>> edge_counts_;
  std::unordered_map<std::string, bool> prop_indexes_;
  std::unordered_map<std::string, std::optional<double>> selectivities_;
  std::unordered_map<const LogicalPlan*, uint64_t> estimates_;
  uint64_t reads_ = 0;
};

}  // namespace dadavid::cypher
