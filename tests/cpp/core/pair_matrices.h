// A stand-in for the GraphBLAS matrices in snapshot tests: it keeps the set
// of connected (source, destination) pairs, one entry per pair however many
// parallel edges join it, and patches itself the way the real matrices do.
#pragma once

#include <map>
#include <set>
#include <span>
#include <vector>

#include "core/snapshot/matrices_slot.h"

namespace dadavid::core::testing {

using Pairs = std::set<std::pair<NodeId, NodeId>>;

class PairMatrices : public Matrices {
 public:
  PairMatrices(const CsrSnapshot& snap, MatrixTiers tiers) : tiers_(tiers) {
    for (NodeId id : snap.node_ids) number(id);
    for (uint32_t i = 0; i < snap.node_count(); ++i)
      for (uint64_t k = snap.out_offsets[i]; k < snap.out_offsets[i + 1]; ++k)
        entries_.insert({i, snap.out_targets[k]});
  }
  MatrixTiers tiers() const override { return tiers_; }
  CoreResult<void> apply_delta(std::span<const NodeId> new_nodes, std::span<const NodePair> added,
                               std::span<const NodePair> removed) override {
    if (fail_apply) return err(CoreError::graphblas("GrB_Matrix_wait failed: GrB_Info=-1"));
    for (NodeId id : new_nodes)
      if (!index_.count(id)) number(id);
    for (auto [s, d] : added)
      if (index_.count(s) && index_.count(d)) entries_.insert({index_[s], index_[d]});
    for (auto [s, d] : removed)
      if (index_.count(s) && index_.count(d)) entries_.erase({index_[s], index_[d]});
    return {};
  }
  Pairs pairs() const {
    Pairs out;
    for (auto [i, j] : entries_) out.insert({nodes_[i], nodes_[j]});
    return out;
  }
  const std::vector<NodeId>& nodes() const { return nodes_; }
  bool fail_apply = false;

 private:
  void number(NodeId id) {
    index_[id] = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(id);
  }
  MatrixTiers tiers_;
  std::vector<NodeId> nodes_;
  std::map<NodeId, uint32_t> index_;
  std::set<std::pair<uint32_t, uint32_t>> entries_;
};

}  // namespace dadavid::core::testing
