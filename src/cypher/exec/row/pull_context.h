// What every pull of an operator state reads besides the state: the open
// database, the query parameters, the query's row schema and, while a
// writing statement runs, its open write, to which write clauses are handed.
// The same context is handed unchanged to every child pull (a hash join runs
// its build side with no write to hand, `read_only`).
//
// What a query reads is not carried here: the read-query driver of a
// read-only query opens one `core::QuerySnapshot` (core/query_snapshot.h) on
// the thread that runs the query, before planning, and the write scope of a
// writing statement installs its transaction as the thread's read view
// (core/store/read_snapshot.h); every service the pulls call (scans, record
// and label reads, index lookups, adjacency, property columns) reads through
// it by way of `core::begin_read`, so a clause after a write sees what the
// write did, the build side of a join included. An executor that pulls on
// other threads must hand them the transaction itself or read a newer state.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"
#include "core/graph_handle.h"
#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_statement.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

// One pull's answer: at most 256 rows, an empty batch at the end, or the
// error text that ends the run.
using BatchResult = Result<RowBatch, std::string>;

// The write transaction of the running statement, as the write path opened
// it. The row pipeline never writes: it only hands a write clause and its
// gathered rows back to the write path, which applies the clause inside its
// transaction and returns the rows to pass on.
class OpenWrite {
 public:
  virtual ~OpenWrite() = default;
  virtual BatchResult run_write_part(RowBatch rows, const Clause& part, const Value& params) = 0;
};

struct PullContext {
  PullContext(const core::GraphHandle& g, Value params, RowSchemaPtr s, OpenWrite* w = nullptr)
      : graph(g), env{&g, std::move(params)}, schema(std::move(s)), write(w) {}

  const Value& params() const noexcept { return env.params; }
  // The same context with no write to hand: it still reads what the
  // statement has written, through the thread's view.
  PullContext read_only() const { return PullContext(graph, env.params, schema, nullptr); }

  const core::GraphHandle& graph;
  EvalEnv env;  // the evaluator's view: the graph and the parameters
  // Every row a scan, a leaf or OPTIONAL MATCH makes is made on it.
  RowSchemaPtr schema;
  OpenWrite* write = nullptr;  // null: no write transaction is open
};

}  // namespace dadavid::cypher
