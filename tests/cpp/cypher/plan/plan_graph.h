// A fresh database for the optimizer tests that read the store: nodes and
// relationships written directly, queries planned against the handle and
// shown as EXPLAIN text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/stats/materialize.h"
#include "core/store/writes.h"
#include "core/temp_db.h"
#include "cypher/plan/explain/explain_text.h"
#include "json/reader.h"
#include "plan_helpers.h"

namespace dadavid::cypher::testing {

class PlanGraph : public core::testing::TempDb {
 protected:
  // `props` is JSON object text.
  core::NodeId add_node(const std::vector<std::string>& labels, std::string_view props = "{}") {
    core::NodeId id = 0;
    const json::Value p = json::read_json(props).value();
    must_write([&](core::lmdb::Txn& txn) -> core::CoreResult<void> {
      id = DADAVID_TRY(core::insert_node(s(), txn, labels, p));
      return {};
    });
    return id;
  }
  std::vector<core::NodeId> add_nodes(const std::string& label, int n) {
    std::vector<core::NodeId> ids;
    for (int i = 0; i < n; ++i) ids.push_back(add_node({label}));
    return ids;
  }
  void add_edge(core::NodeId src, core::NodeId dst, std::string_view type) {
    must_write([&](core::lmdb::Txn& txn) -> core::CoreResult<void> {
      DADAVID_TRY(core::insert_edge(s(), txn, src, dst, type, json::Value::empty_object()));
      return {};
    });
  }
  // What a committed write does to the generation the statistics compare.
  void bump_generation(uint64_t by = 1) { handle_->snapshot->write_generation += by; }
  void materialize() { ASSERT_TRUE(core::materialize_edge_statistics(*handle_).ok()); }

  // The optimized plan's EXPLAIN text, with the handle unless told not to.
  std::string explain(std::string_view query, bool with_graph = true, bool row_only = false) {
    PlanPtr plan = logical_plan_of(query);
    if (!plan) return "unplanned";
    const bool read_only = !plan_has_write_part(*plan);
    plan =
        optimize_plan(std::move(plan), with_graph ? handle_.get() : nullptr, read_only, row_only);
    return fmt_plan_tree(*plan);
  }
};

}  // namespace dadavid::cypher::testing
