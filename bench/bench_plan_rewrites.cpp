// Planning latency of the queries each optimizer rewrite exists for: vector
// top-k, join re-rooting, cycle closing with expand-intersect, triangle,
// path and grouped-degree counts with their window, and the pruning of
// impossible typed hops. Each query is built, converted and optimized with
// the handle of a small graph, as an execution of a cached statement does;
// the text is parsed once, outside the timing.
//
// Two columns per query: the full optimizer, and the same call under the
// row-pipeline switch (steps 12 to 18 off), the reference that does all the
// other work. Between two plans a write commits (untimed), so the hop-probe
// cache and every other per-generation answer are cold for each plan; the
// pruning query is also timed without writes, answering from the probe
// cache. "probes" is how many typed-hop probes one plan ran against the
// store. Medians of rounds that alternate the order of the two columns.
//
// Goal: under 50 microseconds per plan.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "alternating.h"
#include "bench_dir.h"
#include "core/graph_handle.h"
#include "core/snapshot/publish.h"
#include "core/store/write_frame.h"
#include "core/store/writes.h"
#include "cypher/entry/query_entry.h"
#include "cypher/plan/initial/initial_plan.h"
#include "cypher/plan/logical/plan_copy.h"
#include "cypher/plan/optimize/optimize_plan.h"

namespace {

using namespace dadavid;
using namespace dadavid::cypher;
using dadavid::bench::alternating_medians;

// One committed, published write of `body`'s items.
template <class F>
void commit(core::GraphHandle& h, F&& body) {
  std::lock_guard lock(*h.write_lock);
  core::WriteDelta delta;
  auto count = core::run_write(
      h, [&](core::lmdb::Txn& t) -> core::CoreResult<uint64_t> { return body(t, delta); });
  if (!count.ok()) std::abort();
  core::publish_write(h, delta, *count);
}

// People who know people and like movies, documents, and a few A and B
// nodes with T relationships only from B to A.
void build_graph(core::GraphHandle& h) {
  commit(h, [&](core::lmdb::Txn& t, core::WriteDelta& d) -> core::CoreResult<uint64_t> {
    const auto& s = h.store();
    std::vector<core::NodeId> people, movies, as, bs;
    uint64_t n = 0;
    auto node = [&](const std::string& label, std::vector<core::NodeId>& into, int i) {
      json::Value props = json::Value::empty_object();
      auto id = core::insert_node(s, t, {label}, props);
      if (!id.ok()) std::abort();
      d.new_nodes.push_back(*id);
      into.push_back(*id);
      ++n;
      (void)i;
    };
    for (int i = 0; i < 200; ++i) node("Person", people, i);
    for (int i = 0; i < 40; ++i) node("Movie", movies, i);
    for (int i = 0; i < 40; ++i) node("A", as, i);
    for (int i = 0; i < 40; ++i) node("B", bs, i);
    std::vector<core::NodeId> docs;
    for (int i = 0; i < 100; ++i) node("Doc", docs, i);
    auto edge = [&](core::NodeId a, core::NodeId b, const char* type) {
      auto id = core::insert_edge(s, t, a, b, type, json::Value::empty_object());
      if (!id.ok()) std::abort();
      d.added_edges.emplace_back(a, b);
      d.new_edges.push_back(*id);
      ++n;
    };
    for (size_t i = 0; i < people.size(); ++i) {
      edge(people[i], people[(i * 7 + 1) % people.size()], "KNOWS");
      edge(people[i], people[(i * 13 + 5) % people.size()], "KNOWS");
      edge(people[i], movies[i % movies.size()], "LIKES");
    }
    for (size_t i = 0; i < bs.size(); ++i) edge(bs[i], as[i], "T");
    return n;
  });
}

void touch(core::GraphHandle& h) {
  commit(h, [&](core::lmdb::Txn& t, core::WriteDelta& d) -> core::CoreResult<uint64_t> {
    auto id = core::insert_node(h.store(), t, {"Scratch"}, json::Value::empty_object());
    if (!id.ok()) std::abort();
    d.new_nodes.push_back(*id);
    return 1;
  });
}

struct Query {
  const char* name;
  const char* text;
};

const Query kQueries[] = {
    {"vector top-k",
     "MATCH (n:Doc) WHERE n.lang = 'en' RETURN n ORDER BY vector_dist(n, $q) LIMIT 10"},
    {"join re-rooting",
     "MATCH (a:Person)-[:KNOWS]->(b) MATCH (b:Person)-[:LIKES]->(m:Movie) RETURN a, m"},
    {"cycle + expand-intersect",
     "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c)-[:KNOWS]->(a) RETURN a, b, c"},
    {"triangle count",
     "MATCH (a:Person)-[:KNOWS]->(b)-[:KNOWS]->(c)-[:KNOWS]->(a) RETURN count(*)"},
    {"path count",
     "MATCH (a:Person)-[:KNOWS]->(b)-[:LIKES]->(m:Movie) WHERE a.age > 30 RETURN count(*)"},
    {"grouped degree + window",
     "MATCH (p:Person)-[:LIKES]->(m:Movie) RETURN m.title AS title, count(*) AS fans "
     "ORDER BY fans DESC LIMIT 10"},
    {"impossible hop", "MATCH (a:A)-[:T]->(b:B) RETURN a, b"},
};

PlanPtr plan_query(const Statement::Query& q, const core::GraphHandle& h, bool row_only) {
  auto initial = build_initial_plan(q);
  PlanPtr plan = convert_initial_plan(*initial.value());
  initial.value().reset();
  const bool read_only = !plan_has_write_part(*plan);
  return optimize_plan(std::move(plan), &h, read_only, row_only);
}

size_t cached_probes(const core::GraphHandle& h) {
  std::lock_guard lock(h.hop_probes->mutex);
  return h.hop_probes->generation == h.snapshot->write_generation.load()
             ? h.hop_probes->hop_states.size()
             : 0;
}

}  // namespace

int main() {
  const dadavid::bench::BenchDir dir("bench-plan-rewrites");
  std::shared_ptr<core::GraphHandle> h = core::open_graph(dir.path()).value();
  build_graph(*h);
  constexpr int kRounds = 301;
  std::printf("planning latency per query, us (median of %d rounds; goal under 50 us)\n", kRounds);
  std::printf("%-26s%28s%9s%22s\n", "", "after a write", "", "no write in between");
  std::printf("%-26s%10s%10s%8s%9s%10s%10s%8s\n", "query", "optimized", "row-only", "ratio",
              "probes", "optimized", "row-only", "ratio");
  for (const Query& q : kQueries) {
    auto parsed = parse_query(q.text);
    if (!parsed.ok()) {
      std::fprintf(stderr, "%s: %s\n", q.name, parsed.error().message.c_str());
      return 1;
    }
    const auto& query = *parsed.value().statement->get_if<Statement::Query>();
    auto plan = [&](bool row_only) {
      return [&, row_only] {
        PlanPtr p = plan_query(query, *h, row_only);
        (void)p;
      };
    };
    size_t probes = 0;
    auto write = [&] { touch(*h); };
    auto cold =
        alternating_medians({{"optimized", plan(false), write, [&] { probes = cached_probes(*h); }},
                             {"row-only", plan(true), write}},
                            kRounds);
    auto warm =
        alternating_medians({{"optimized", plan(false)}, {"row-only", plan(true)}}, kRounds);
    std::printf("%-26s%10.2f%10.2f%7.2fx%9zu%10.2f%10.2f%7.2fx\n", q.name, cold[0] * 1e6,
                cold[1] * 1e6, cold[0] / cold[1], probes, warm[0] * 1e6, warm[1] * 1e6,
                warm[0] / warm[1]);
  }
  h.reset();  // closed before its directory goes
  return 0;
}
