// A temporary database with the real GraphBLAS builder, and helpers that
// write a small graph in one committed (and published) write, so kernels
// see it through the same snapshot and matrices paths as in use.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../snapshot_fixture.h"
#include "core/snapshot/rebuild.h"
#include "json/reader.h"
#include "json/value.h"

namespace dadavid::core::testing {

struct EdgeSpec {
  size_t src, dst;  // positions in the node list
  std::string type = "T";
  json::Value props = json::Value::empty_object();
};

class GraphDb : public SnapshotDb {
 protected:
  void SetUp() override {
    SnapshotDb::SetUp();
    // Rebuilds run when a kernel asks, never behind a test's back.
    probe_.install(state(), StarterProbe::Mode::Hold);
  }

  // Writes `n` nodes (labels by position when given) and the edges in one
  // transaction; returns the node ids by position.
  std::vector<NodeId> load(size_t n, const std::vector<EdgeSpec>& edges,
                           const std::vector<std::vector<std::string>>& labels = {}) {
    std::vector<NodeId> ids;
    commit([&](lmdb::Txn& t, WriteDelta& d) -> CoreResult<uint64_t> {
      for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string> l =
            i < labels.size() ? labels[i] : std::vector<std::string>{};
        ids.push_back(DADAVID_TRY(insert_node(s(), t, l, json::Value::empty_object())));
        d.new_nodes.push_back(ids.back());
      }
      for (const EdgeSpec& e : edges) {
        const EdgeId id = DADAVID_TRY(insert_edge(s(), t, ids[e.src], ids[e.dst], e.type, e.props));
        d.added_edges.emplace_back(ids[e.src], ids[e.dst]);
        d.new_edges.push_back(id);
      }
      return n + edges.size();
    });
    return ids;
  }

  static json::Value props(std::string_view json_text) {
    return json::read_json(json_text).value();
  }

  StarterProbe probe_;
};

}  // namespace dadavid::core::testing
