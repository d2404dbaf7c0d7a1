// The write clauses' test fixture: the row-pipeline fixture plus a way to
// run a query with write clauses as a writing statement runs it (its plan
// in one write scope, the rows rendered while the scope is still open, so
// that the write overlay is visible), and a view of everything a write
// publishes, to check that a failed statement changed none of it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/columns/property_columns_cache.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "cypher/exec/row/run_pipeline.h"
#include "cypher/exec/statement/query_errors.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/write_part.h"
#include "exec/pipeline_fixture.h"

namespace dadavid::cypher::testing {

// What a committed write changes besides the stored records.
struct Published {
  uint64_t write_generation = 0;
  uint64_t pending_writes = 0;
  size_t delta_nodes = 0, delta_added = 0, delta_removed = 0;
  bool delta_full = false;
  bool node_columns_pending = false, edge_columns_pending = false;
  uint64_t next_node_id = 0, next_edge_id = 0, next_label_id = 0, next_type_id = 0;

  friend bool operator==(const Published&, const Published&) = default;
};

// A write statement as a general query: the short forms become a MATCH
// clause (when they have one) followed by their write clause, as the
// returning write runners rebuild them; a general query stays as it is.
inline std::optional<Statement::Query> as_general_query(const Statement& s) {
  using S = Statement;
  S::Query q;
  auto match = [&](const MatchPart& m) {
    std::vector<MatchClause> matches;
    for (const Pattern& p : m.patterns) matches.push_back(MatchClause{clone(p)});
    q.clauses.push_back(Clause{
        Clause::Match{std::move(matches),
                      m.where_clause ? std::optional(clone(*m.where_clause)) : std::nullopt}});
  };
  auto returning = [&](const ReturnPart& r) { static_cast<ReturnPart&>(q) = clone(r); };
  if (const auto* g = s.get_if<S::Query>()) return clone(*g);
  if (const auto* c = s.get_if<S::CreatePattern>()) {
    q.clauses.push_back(Clause{Clause::Create{clone(c->patterns)}});
  } else if (const auto* c = s.get_if<S::CreatePatternReturn>()) {
    q.clauses.push_back(Clause{Clause::Create{clone(c->patterns)}});
    returning(*c);
  } else if (const auto* m = s.get_if<S::MatchThenSet>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Set{clone(m->items)}});
  } else if (const auto* m = s.get_if<S::MatchThenSetReturn>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Set{clone(m->items)}});
    returning(*m);
  } else if (const auto* m = s.get_if<S::MatchThenDelete>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Delete{clone_exprs(m->targets), m->detach}});
  } else if (const auto* m = s.get_if<S::MatchThenDeleteReturn>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Delete{clone_exprs(m->targets), m->detach}});
    returning(*m);
  } else if (const auto* m = s.get_if<S::Remove>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Remove{m->items}});
  } else if (const auto* m = s.get_if<S::RemoveReturn>()) {
    match(*m);
    q.clauses.push_back(Clause{Clause::Remove{m->items}});
    returning(*m);
  } else if (const auto* m = s.get_if<S::Merge>()) {
    std::vector<MergeStatement> merges;
    merges.push_back(clone(m->merge));
    q.clauses.push_back(Clause{Clause::Merge{std::move(merges)}});
  } else if (const auto* m = s.get_if<S::MergeReturn>()) {
    std::vector<MergeStatement> merges;
    for (const MergeStatement& one : m->merges) merges.push_back(clone(one));
    q.clauses.push_back(Clause{Clause::Merge{std::move(merges)}});
    returning(*m);
  } else {
    return std::nullopt;
  }
  return q;
}

class WriteTest : public PipelineTest {
 protected:
  // The optimized plan of a write statement, or null with a test failure.
  // Parsed without validation: some shapes the write clauses must handle
  // (a CREATE reusing a bound variable) are turned away by validation, but
  // reach them through other paths.
  PlanPtr write_plan(std::string_view text) {
    StatementPtr parsed = parse_ok(text);
    EXPECT_TRUE(parsed) << text;
    if (!parsed) return nullptr;
    auto q = as_general_query(*parsed);
    EXPECT_TRUE(q) << text;
    if (!q) return nullptr;
    auto initial = build_initial_plan(*q);
    EXPECT_TRUE(initial.ok()) << text << ": " << (initial.ok() ? "" : initial.error().message);
    if (!initial.ok()) return nullptr;
    PlanPtr plan = convert_initial_plan(*initial.value());
    const bool read_only = !plan_has_write_part(*plan);
    return optimize_plan(std::move(plan), handle_.get(), read_only, true);
  }

  // A write statement in one write scope, run as its general query: "ok"
  // when it returns no columns, else its values; "error: " and the text
  // otherwise. The rows are rendered while the scope is open, so the write
  // overlay is visible to them.
  std::string write(std::string_view text, std::string_view params = "{}") {
    PlanPtr plan = write_plan(text);
    if (!plan) return "unplanned";
    RowSchemaPtr schema = schema_of(*plan);
    std::vector<std::string> columns = result_columns(*plan);
    std::string out;
    auto r = run_write_scope(graph(), ContextReset::Reset,
                             [&](core::GraphWriteTxn& w) -> Result<void, std::string> {
                               TxnWrite open(w);
                               auto rows = run_row_pipeline(*plan, context(schema, params, &open));
                               if (!rows.ok()) return err(rows.error());
                               out = columns.empty() ? "ok" : render_values(*rows, columns);
                               return {};
                             });
    if (!r.ok()) return "error: " + core_error_to_message(r.error());
    return out;
  }

  // The number of rows a read query yields.
  size_t count_rows(std::string_view text) {
    PlanPtr plan = plan_of(text);
    EXPECT_TRUE(plan) << text;
    if (!plan) return 0;
    auto rows = run_plan(*plan, context(schema_of(*plan)));
    EXPECT_TRUE(rows.ok()) << text << ": " << (rows.ok() ? "" : rows.error());
    return rows.ok() ? rows->size() : 0;
  }

  // Runs `body` in a write scope that commits on success; the body's text
  // on failure.
  template <class F>
  std::string in_scope(F&& body) {
    auto r = run_write_scope(graph(), ContextReset::Reset, std::forward<F>(body));
    return r.ok() ? "ok" : "error: " + core_error_to_message(r.error());
  }

  uint64_t meta(std::string_view key) {
    auto txn = core::begin_read(s()).value();
    return core::read_u64_meta(s(), txn, key, "bad counter").value();
  }

  bool has_label_name(std::string_view label) {
    auto txn = core::begin_read(s()).value();
    return core::get_label_id(s(), txn, label).value().has_value();
  }

  Published published() {
    core::SnapshotState& st = *graph().snapshot;
    Published p;
    p.write_generation = st.write_generation.load();
    p.pending_writes = st.pending_writes.load();
    {
      std::lock_guard lock(st.delta_lock);
      p.delta_nodes = st.delta.new_nodes.size();
      p.delta_added = st.delta.added_edges.size();
      p.delta_removed = st.delta.removed_edges.size();
      p.delta_full = st.delta.needs_full_rebuild;
    }
    p.node_columns_pending = graph().node_columns->has_pending();
    p.edge_columns_pending = graph().edge_columns->has_pending();
    p.next_node_id = meta(core::kNextNodeId);
    p.next_edge_id = meta(core::kNextEdgeId);
    p.next_label_id = meta(core::kNextLabelId);
    p.next_type_id = meta(core::kNextTypeId);
    return p;
  }
};

}  // namespace dadavid::cypher::testing
