// The write clauses inside one write scope, each batch rolled back so every
// repetition meets the same graph (label N: nodes with "id" = i and "tag" =
// [i]):
// - MERGE of existing nodes: by an indexable value ({id: i}, found through
//   the property index) against the same match by a list value ({tag: [i]},
//   which no index serves, so every node of the label is read), at two
//   graph sizes: the indexed cost stays flat, the scan grows with the label.
// - UNWIND range(1, 1000) AS i CREATE (:M {id: i}) through the planner, the
//   row pipeline and the write part, against the same 1000 creations
//   called on the store directly.
// - SET of three properties on every node through a query (the three items
//   on one variable rewrite the map once) against one direct rewrite per
//   node with all three keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "bench_dir.h"
#include "bench_support.h"
#include "core/snapshot/publish.h"
#include "core/store/create_in_txn.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "cypher/entry/query_entry.h"
#include "cypher/exec/row/run_pipeline.h"
#include "cypher/exec/statement/write_scope.h"
#include "cypher/exec/write/merge.h"
#include "cypher/exec/write/write_part.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"
#include "cypher/plan/row_schema_build.h"

namespace dadavid::cypher {
namespace {

constexpr int kMerges = 100;
constexpr int kCreates = 1000;

class Graph {
 public:
  explicit Graph(int64_t nodes) {
    handle_ = core::open_graph(dir_.path()).value();
    auto r = core::run_write(*handle_, [&](core::lmdb::Txn& txn) -> core::CoreResult<void> {
      for (int64_t i = 0; i < nodes; ++i) {
        Value props = Value::object({{"id", i}, {"tag", Value::array({Value(i)})}});
        DADAVID_TRY(core::insert_node(handle_->store(), txn, {"N"}, props));
      }
      return {};
    });
    if (!r.ok()) std::abort();
  }
  const core::GraphHandle& handle() const { return *handle_; }

  // Runs `body` in a write scope that is always rolled back.
  template <class F>
  void rolled_back(F&& body) {
    auto scope = WriteScope::open(*handle_, ContextReset::Reset).value();
    if (!body(scope.txn())) std::abort();
    scope.abort();
  }

 private:
  dadavid::bench::BenchDir dir_{"bench-writes"};
  std::shared_ptr<core::GraphHandle> handle_;
};

Graph& graph(int64_t nodes) {
  static std::map<int64_t, std::unique_ptr<Graph>> graphs;
  auto& g = graphs[nodes];
  if (!g) g = std::make_unique<Graph>(nodes);
  return *g;
}

MergeStatement merge_on(const char* key, bool as_list) {
  MergeStatement m;
  m.pattern.node.labels = {"N"};
  m.pattern.node.properties.emplace();
  ExprPtr i = make_expr(Expr::Prop{"i", ""});
  if (as_list) {
    std::vector<ExprPtr> items;
    items.push_back(std::move(i));
    i = make_expr(Expr::FunctionCall{"__list__", std::move(items)});
  }
  m.pattern.node.properties->insert(key, std::move(i));
  return m;
}

void run_merges(benchmark::State& state, int64_t nodes, bool indexed) {
  Graph& g = graph(nodes);
  MergeStatement m = indexed ? merge_on("id", false) : merge_on("tag", true);
  MergeReads reads;
  for (auto _ : state) {
    g.rolled_back([&](core::GraphWriteTxn& w) {
      for (int k = 0; k < kMerges; ++k) {
        Bindings b{{"i", Slot(Value(int64_t(k * 37 + 1) % nodes))}};
        auto found = execute_merge(w, m, b, Value(), &reads);
        if (!found.ok() || found->size() != 1) return false;
      }
      return true;
    });
  }
  state.counters["records_per_merge"] =
      static_cast<double>(reads.node_records) / (state.iterations() * kMerges);
  state.SetItemsProcessed(state.iterations() * kMerges);
}
void BM_MergeIndexed1k(benchmark::State& s) {
  run_merges(s, 1000, true);
}
void BM_MergeLabelScan1k(benchmark::State& s) {
  run_merges(s, 1000, false);
}
void BM_MergeIndexed5k(benchmark::State& s) {
  run_merges(s, 5000, true);
}
void BM_MergeLabelScan5k(benchmark::State& s) {
  run_merges(s, 5000, false);
}
BENCHMARK(BM_MergeIndexed1k);
BENCHMARK(BM_MergeLabelScan1k);
BENCHMARK(BM_MergeIndexed5k);
BENCHMARK(BM_MergeLabelScan5k);

struct Planned {
  PlanPtr plan;
  RowSchemaPtr schema;
};

Planned plan_query(const core::GraphHandle& h, std::string_view text) {
  auto parsed = parse_query(text);
  if (!parsed.ok()) std::abort();
  const auto* q = parsed->statement->get_if<Statement::Query>();
  if (!q) std::abort();
  auto initial = build_initial_plan(*q);
  if (!initial.ok()) std::abort();
  PlanPtr plan = optimize_plan(convert_initial_plan(*initial.value()), &h, false, true);
  auto schema = std::make_shared<RowSchema>();
  build_row_schema(*schema, *plan);
  return {std::move(plan), std::move(schema)};
}

void run_query_rolled_back(Graph& g, const Planned& p) {
  g.rolled_back([&](core::GraphWriteTxn& w) {
    TxnWrite open(w);
    PullContext ctx(g.handle(), Value(), p.schema, &open);
    return run_row_pipeline(*p.plan, ctx).ok();
  });
}

void BM_CreateUnwindQuery(benchmark::State& state) {
  Graph& g = graph(1000);
  Planned p = plan_query(g.handle(), "UNWIND range(1, 1000) AS i CREATE (:M {id: i})");
  for (auto _ : state) run_query_rolled_back(g, p);
  state.SetItemsProcessed(state.iterations() * kCreates);
}
BENCHMARK(BM_CreateUnwindQuery);

void BM_CreateStoreDirect(benchmark::State& state) {
  Graph& g = graph(1000);
  for (auto _ : state) {
    g.rolled_back([&](core::GraphWriteTxn& w) {
      for (int64_t i = 1; i <= kCreates; ++i)
        if (!core::create_node_in_txn(w, {"M"}, Value::object({{"id", i}})).ok()) return false;
      return true;
    });
  }
  state.SetItemsProcessed(state.iterations() * kCreates);
}
BENCHMARK(BM_CreateStoreDirect);

void BM_SetThreeItemsQuery(benchmark::State& state) {
  Graph& g = graph(5000);
  Planned p = plan_query(g.handle(), "MATCH (n:N) WITH n SET n.a = 1, n.b = 2, n.c = 3");
  for (auto _ : state) run_query_rolled_back(g, p);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_SetThreeItemsQuery);

void BM_SetOneRewriteDirect(benchmark::State& state) {
  Graph& g = graph(5000);
  for (auto _ : state) {
    g.rolled_back([&](core::GraphWriteTxn& w) {
      auto ids = core::scan_label_idx(w.storage(), w.txn, "N");
      if (!ids.ok()) return false;
      for (uint64_t id : *ids) {
        Value props = core::get_node_props_json(w, id);
        props.set("a", Value(1));
        props.set("b", Value(2));
        props.set("c", Value(3));
        if (!core::set_node_props(w, id, props).ok()) return false;
      }
      return true;
    });
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_SetOneRewriteDirect);

void print_summary(const bench::MedianCollector& r) {
  auto row = [&](const char* what, const std::string& ours, const std::string& ref) {
    double a = r.ns(ours), b = r.ns(ref);
    std::printf("| %-44s | %10.1f | %12.1f | %8.3f |\n", what, a / 1e3, b / 1e3, a / b);
  };
  std::printf(
      "\n| case (one batch) | ours us | reference us | ours / reference |\n|---|---|---|---|\n");
  row("100 MERGE, 1000 nodes: index vs label scan", "BM_MergeIndexed1k", "BM_MergeLabelScan1k");
  row("100 MERGE, 5000 nodes: index vs label scan", "BM_MergeIndexed5k", "BM_MergeLabelScan5k");
  row("UNWIND 1000 CREATE: query vs store calls", "BM_CreateUnwindQuery", "BM_CreateStoreDirect");
  row("SET 3 items on 5000 nodes vs 1 rewrite", "BM_SetThreeItemsQuery", "BM_SetOneRewriteDirect");
  std::printf("records read per merge: indexed %.1f / %.1f, scan %.1f / %.1f\n",
              r.counter("BM_MergeIndexed1k", "records_per_merge"),
              r.counter("BM_MergeIndexed5k", "records_per_merge"),
              r.counter("BM_MergeLabelScan1k", "records_per_merge"),
              r.counter("BM_MergeLabelScan5k", "records_per_merge"));
}

}  // namespace
}  // namespace dadavid::cypher

int main(int argc, char** argv) {
  return dadavid::bench::run_with_medians(argc, argv, dadavid::cypher::print_summary);
}
