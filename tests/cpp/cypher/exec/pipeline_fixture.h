// The row pipeline's test fixture: a fresh database per test, built through
// the store with every write published (so the adjacency snapshot and its
// pending delta see it), and ways to run a query text or a hand-made plan
// to rows.
//
//   TEST_F(PipelineTest, Example) {
//     NodeId a = node({"P"}, R"({"name": "Ann"})");
//     EXPECT_EQ(query("MATCH (n:P) RETURN n.name"), R"([["Ann"]])");
//   }
//
// `query` plans like the statement runner (parse, plan, optimize, row
// schema, lower) and renders the final projection's columns as one JSON
// text, a list of rows, or "error: " and the message.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/snapshot/publish.h"
#include "core/snapshot/rebuild.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "core/temp_db.h"
#include "cypher/eval/eval_context.h"
#include "cypher/exec/row/lower.h"
#include "cypher/exec/row/next_batch.h"
#include "cypher/exec/row/projection.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/plan/optimize/plan_variables.h"
#include "cypher/plan/row_schema_build.h"
#include "cypher/value/keys.h"
#include "json/reader.h"
#include "plan/plan_helpers.h"

namespace dadavid::cypher::testing {

using core::EdgeId;
using core::NodeId;

inline Value json_value(std::string_view text) {
  auto v = json::read_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

// Writes many items in one transaction; the fixture publishes them after the
// commit.
class GraphWriter {
 public:
  GraphWriter(const core::GraphStorage& s, core::lmdb::Txn& txn, core::WriteDelta& d)
      : s_(s), txn_(txn), d_(d) {}

  NodeId node(const std::vector<std::string>& labels = {}, std::string_view props = "{}") {
    NodeId id = core::insert_node(s_, txn_, labels, json_value(props)).value();
    d_.new_nodes.push_back(id);
    ++count_;
    return id;
  }
  EdgeId edge(NodeId a, NodeId b, std::string_view type = "T", std::string_view props = "{}") {
    EdgeId id = core::insert_edge(s_, txn_, a, b, type, json_value(props)).value();
    d_.added_edges.emplace_back(a, b);
    d_.new_edges.push_back(id);
    ++count_;
    return id;
  }
  void remove_node(NodeId id) {
    ASSERT_TRUE(core::remove_node(s_, txn_, id).ok());
    d_.needs_full_rebuild = true;
    ++count_;
  }
  uint64_t count() const { return count_; }

 private:
  const core::GraphStorage& s_;
  core::lmdb::Txn& txn_;
  core::WriteDelta& d_;
  uint64_t count_ = 0;
};

class PipelineTest : public core::testing::TempDb {
 protected:
  const core::GraphHandle& graph() const { return *handle_; }

  // One committed, published write of everything `f(GraphWriter&)` adds.
  template <class F>
  void write_graph(F&& f) {
    std::lock_guard lock(*handle_->write_lock);
    core::WriteDelta delta;
    uint64_t count = 0;
    auto r = core::run_write(*handle_, [&](core::lmdb::Txn& t) -> core::CoreResult<void> {
      GraphWriter w(s(), t, delta);
      f(w);
      count = w.count();
      return {};
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
    core::publish_write(*handle_, delta, count);
  }
  NodeId node(const std::vector<std::string>& labels = {}, std::string_view props = "{}") {
    NodeId id = 0;
    write_graph([&](GraphWriter& w) { id = w.node(labels, props); });
    return id;
  }
  EdgeId edge(NodeId a, NodeId b, std::string_view type = "T", std::string_view props = "{}") {
    EdgeId id = 0;
    write_graph([&](GraphWriter& w) { id = w.edge(a, b, type, props); });
    return id;
  }
  // Brings the adjacency snapshot up to every committed write.
  void rebuild_snapshot() {
    auto r = core::ensure_csr(*handle_);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  // The optimized plan of a query text.
  PlanPtr plan_of(std::string_view text, bool row_pipeline_only = true) {
    PlanPtr plan = logical_plan_of(text);
    if (!plan) return nullptr;
    const bool read_only = !plan_has_write_part(*plan);
    return optimize_plan(std::move(plan), handle_.get(), read_only, row_pipeline_only);
  }

  static RowSchemaPtr schema_of(const LogicalPlan& plan) {
    auto schema = std::make_shared<RowSchema>();
    build_row_schema(*schema, plan);
    return schema;
  }

  PullContext context(RowSchemaPtr schema, std::string_view params = "{}",
                      OpenWrite* write = nullptr) {
    return PullContext(*handle_, json_value(params), std::move(schema), write);
  }

  // Every row of a lowered plan, or the error text.
  Result<RowBatch, std::string> run_plan(const LogicalPlan& plan, const PullContext& ctx) {
    EntityCachesScope caches;
    StatePtr root = lower_plan(plan);
    RowBatch rows;
    DADAVID_TRY(pull_to_end(*root, ctx, rows));
    return rows;
  }

  // The column names of a plan's result: the items of its last projection.
  static std::vector<std::string> result_columns(const LogicalPlan& plan) {
    const LogicalPlan* p = &plan;
    for (;;) {
      if (const auto* proj = p->get_if<LogicalPlan::Project>()) {
        std::vector<std::string> names;
        for (const ProjectionItem& item : proj->items) names.push_back(projection_item_name(item));
        return names;
      }
      if (const auto* l = p->get_if<LogicalPlan::Limit>()) {
        p = l->input.get();
      } else if (const auto* s = p->get_if<LogicalPlan::Sort>()) {
        p = s->input.get();
      } else if (const auto* d = p->get_if<LogicalPlan::Distinct>()) {
        p = d->input.get();
      } else if (const auto* f = p->get_if<LogicalPlan::Filter>()) {
        p = f->input.get();
      } else {
        return {};
      }
    }
  }

  // The result values of `rows` under `columns`: [[v, ...], ...].
  std::string render_values(const RowBatch& rows, const std::vector<std::string>& columns) {
    EntityCachesScope caches;
    EvalEnv env{handle_.get(), Value()};
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i) out += ",";
      out += "[";
      for (size_t c = 0; c < columns.size(); ++c) {
        if (c) out += ",";
        auto v = slot_to_value(env, row_get(rows[i], columns[c]));
        if (!v.ok()) return "error: " + v.error();
        append_value_json_text(out, *v);
      }
      out += "]";
    }
    return out + "]";
  }

  // The rows' slots under `names` as key texts ("@n3", "@e5", "N1", "@_"),
  // one row per line element: "@n1 @e2 @n3|@n1 @e4 @n5".
  static std::string render_slots(const RowBatch& rows, const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i) out += "|";
      for (size_t c = 0; c < names.size(); ++c) {
        if (c) out += " ";
        append_slot_key(out, row_get(rows[i], names[c]));
      }
    }
    return out;
  }

  // A query text run to its result values, or "error: " and the message.
  std::string query(std::string_view text, std::string_view params = "{}",
                    bool row_pipeline_only = true) {
    PlanPtr plan = plan_of(text, row_pipeline_only);
    if (!plan) return "unplanned";
    auto rows = run_plan(*plan, context(schema_of(*plan), params));
    if (!rows.ok()) return "error: " + rows.error();
    return render_values(*rows, result_columns(*plan));
  }
};

}  // namespace dadavid::cypher::testing
