// The vectorized executor's shapes against the row pipeline on small random
// graphs built to break counting: three relationship types, parallel
// relationships, self-loops, both directions between a pair, nodes with
// two labels or none, and a property that is an integer, the equal float,
// a text or missing. Type alternatives are in most shapes, since that is
// where a count read off one type's adjacency goes wrong.
//
// Every shape runs three times on one database, each on a thread of its own:
// with every rewrite and the vectorized executor, with the executor
// declined (the row pipeline on the very plan, so the row order must match
// too), and with the row-pipeline-only switch (no rewrites; rows compared
// as a multiset).
// Half the graphs have the adjacency snapshot current and some have more
// than 64 sources, so that the collapse's counting kernel and its candidate
// scan are taken as well as the expansion. DADAVID_DIFFERENTIAL_SEEDS runs
// more graphs than the fixed set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/snapshot/rebuild.h"
#include "core/temp_db.h"
#include "cypher/exec/statement/explain.h"
#include "cypher/exec/statement/run_query.h"
#include "cypher/exec/vectorized/vectorized_switch.h"
#include "cypher/plan/optimize/row_pipeline_switch.h"
#include "query_answer.h"
#include "query_file.h"

namespace dadavid::testing {
namespace {

// Every one is answered by the vectorized executor. A count over one hop is
// left out: the optimizer answers those with its own counting operators.
const char* const kShapes[] = {
    "MATCH (x)-[:A|B]->(y) RETURN x.i, y.i",
    "MATCH (x:X)-[:B|A]->(y) RETURN x.i, y.i",
    "MATCH (x:X)<-[:A|C]-(y) RETURN x.i, y.i",
    "MATCH (x)-[:A|B]->(y)-[:B|C]->(z) RETURN x.i, y.i, z.i",
    "MATCH (x)<-[:A|B]-(y)<-[:B|C]-(z) RETURN x.i, z.i",
    "MATCH (x:X)-[:A|B]->(y:Y) WHERE y.v > 1 RETURN x.i, y.v",
    "MATCH (x)-[:A|B]->(y) WHERE x.i < y.i RETURN x.i, y.i",
    "MATCH (x:X)-[:A|Nope]->(y) RETURN x.i, y.i",
    "MATCH (x)-[:A|B]->(y) RETURN x.i AS a, y.i AS b ORDER BY b DESC LIMIT 4",
    "MATCH (x)-[:A|B]->(y) RETURN DISTINCT y.v AS v ORDER BY v LIMIT 3",
    "MATCH (x:X)-[:A|B]->(y) RETURN DISTINCT x.v AS a, y.v AS b ORDER BY a DESC SKIP 1 LIMIT 3",
    // Collapses of the last hop.
    "MATCH (w)-[:C]->(x)-[:A|B]->(y) RETURN x.i AS k, count(y) AS n",
    "MATCH (w:X)-[:A|B]->(x)-[:A|B]->(y) RETURN w.v AS k, count(y) AS n",
    "MATCH (w)-[:B]->(x:Y)-[:A|C]->(y) RETURN x.i AS k, count(y.i) AS n",
    "MATCH (w)-[:A|B]->(x:X)-[:A|B]->(y:Y) RETURN x.i AS k, count(y.i) AS n",
    "MATCH (x)-[:A]->(y)-[:A|B]->(z) RETURN x.i AS k, count(z) AS n",
    "MATCH (x)-[:A|B]->(y)-[:A|B]->(z:X) WHERE z.v >= 1 RETURN y.i AS k, count(*) AS n",
    "MATCH (w)-[:A|B]->(x)-[:B|C]->(y) RETURN w.i AS k, count(*) AS n ORDER BY n DESC, k LIMIT 3",
    "MATCH (w)-[:C]->(x)<-[:A|B]-(y) RETURN x.i AS k, count(y) AS n",
    "MATCH (w)-[:C]->(x)-[:A]->(y:X) WHERE y.v > 1 RETURN x.i AS k, count(y) AS n",
    "MATCH (w)-[:A|C]->(x)<-[:B]-(y:X:Y) WHERE y.v <> 2 RETURN x.i AS k, count(*) AS n",
    "MATCH (w)-[:A]->(x:Y)-[:C]->(y:X) WHERE y.v < 3 AND y.i > 2 RETURN count(y.i) AS n",
    "MATCH (w)-[:B]->(x)-[:A]->(y:Y) WHERE y.v = 'a' RETURN x.v AS k, count(*) AS n",
    // A last stage that reads an earlier node: grouped row by row.
    "MATCH (w:X)-[:B]->(x)-[:C]->(y) WHERE y.i > w.i RETURN x.i AS k, count(*) AS n",
    // Grouping by relationship properties.
    "MATCH (x)-[r:A|B|C]->(y) RETURN r.w % 3 AS k, count(*) AS n, sum(r.w) AS s",
};

// One CREATE of the whole graph; relationships get their ids in the order
// written, so the alternatives' runs interleave by id.
std::string random_graph(std::mt19937& rng) {
  const int nodes = std::uniform_int_distribution<int>(1, 12)(rng) * (rng() % 4 == 0 ? 8 : 1);
  const char* labels[] = {"", ":X", ":Y", ":X:Y"};
  const char* values[] = {"1", "2", "2.0", "3", "'a'", ""};
  std::string text = "CREATE ";
  for (int n = 0; n < nodes; ++n) {
    if (n) text += ", ";
    text += "(n" + std::to_string(n) + labels[rng() % 4] + " {i: " + std::to_string(n);
    const char* v = values[rng() % 6];
    if (*v) text += std::string(", v: ") + v;
    text += "})";
  }
  const char* types[] = {"A", "B", "C"};
  const int edges = std::uniform_int_distribution<int>(0, nodes * 3)(rng);
  auto pick = [&] { return "n" + std::to_string(rng() % nodes); };
  for (int e = 0; e < edges; ++e) {
    std::string src = pick(), dst = rng() % 6 == 0 ? src : pick();
    std::string rel = std::string("[:") + types[rng() % 3] + " {w: " + std::to_string(e) + "}]";
    text += ", (" + src + ")-" + rel + "->(" + dst + ")";
    // A parallel relationship, or one back the other way.
    if (rng() % 5 == 0) text += ", (" + src + ")-" + rel + "->(" + dst + ")";
    if (rng() % 5 == 0) text += ", (" + dst + ")-" + rel + "->(" + src + ")";
  }
  return text;
}

struct ShapeAnswers {
  std::vector<std::string> texts;
  std::vector<bool> vectorized;
};

ShapeAnswers run_shapes(const core::GraphHandle& graph, bool row_pipeline_only,
                        bool vectorized_off) {
  ShapeAnswers out;
  std::thread worker([&] {
    cypher::RowPipelineOnlyScope scope(row_pipeline_only);
    cypher::VectorizedOffScope off(vectorized_off);
    for (const char* text : kShapes) {
      const uint64_t before = cypher::vectorized_answers();
      out.texts.push_back(answer_text(cypher::run_query_with_params(graph, text, {})));
      out.vectorized.push_back(cypher::vectorized_answers() != before);
    }
  });
  worker.join();
  return out;
}

int seed_count() {
  const char* n = std::getenv("DADAVID_DIFFERENTIAL_SEEDS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 24;
}

TEST(VectorizedDifferential, TypeAlternativesAndCollapsesAgreeWithTheRowPipeline) {
  for (int seed = 1; seed <= seed_count(); ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    const std::string create = random_graph(rng);
    const std::string dir = core::testing::make_temp_dir();
    {
      auto opened = core::open_graph(dir);
      ASSERT_TRUE(opened.ok()) << opened.error().message();
      const core::GraphHandle& graph = **opened;
      ASSERT_TRUE(cypher::run_query_with_params(graph, create, {}).ok()) << create;
      if (seed % 2 == 0) ASSERT_TRUE(core::ensure_csr(graph).ok());
      const ShapeAnswers fast = run_shapes(graph, false, false);
      const ShapeAnswers same_plan = run_shapes(graph, false, true);
      const ShapeAnswers plain = run_shapes(graph, true, false);
      for (size_t i = 0; i < std::size(kShapes); ++i) {
        const std::string where =
            std::string("seed ") + std::to_string(seed) + ": " + kShapes[i] + "\n  graph " + create;
        EXPECT_EQ(fast.texts[i].rfind("error: ", 0), std::string::npos)
            << where << "\n  " << fast.texts[i];
        if (auto diff = compare_results(same_plan.texts[i], fast.texts[i], true))
          ADD_FAILURE() << where << "\n  against the row pipeline on the same plan: " << *diff;
        if (auto diff = compare_results(plain.texts[i], fast.texts[i], false))
          ADD_FAILURE() << where << "\n  against the row pipeline alone: " << *diff;
        // A plan the statistics prove empty (an empty Limit over the
        // pattern) is no vectorized shape.
        auto plan = cypher::explain_query(graph, kShapes[i]);
        ASSERT_TRUE(plan.ok()) << where;
        if (plan.value().find("Limit skip=0 count=0") == std::string::npos)
          EXPECT_TRUE(fast.vectorized[i]) << where << "\n  not answered by the executor";
      }
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace dadavid::testing
