// What every pull of an operator state reads besides the state: the open
// database, the query parameters, the query's row schema and, while a
// writing statement runs, its open write transaction. The same context is
// handed unchanged to every child pull (a hash join runs its build side
// without the write transaction's writes, though its scans still list
// through it).
//
// What a read-only query reads is not carried here: the read-query driver
// opens one `core::QuerySnapshot` (core/query_snapshot.h) on the thread
// that runs the query, before planning, and every service the pulls call
// (scans, record and label reads, index lookups, property columns) reads
// through it by way of `core::begin_read`. An executor that pulls on other
// threads must hand them `snapshot.txn()` itself or read a newer state.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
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
  // The transaction itself, for the scans that must list what the
  // statement has created so far; none when there is none to read.
  virtual const core::lmdb::Txn* txn() const { return nullptr; }
};

struct PullContext {
  PullContext(const core::GraphHandle& g, Value params, RowSchemaPtr s, OpenWrite* w = nullptr)
      : graph(g),
        env{&g, std::move(params)},
        schema(std::move(s)),
        write(w),
        write_txn(w ? w->txn() : nullptr) {}

  const Value& params() const noexcept { return env.params; }
  // The same context without the write transaction's writes: its scans
  // still list through it.
  PullContext read_only() const {
    PullContext out(graph, env.params, schema, nullptr);
    out.write_txn = write_txn;
    return out;
  }

  const core::GraphHandle& graph;
  EvalEnv env;  // the evaluator's view: the graph and the parameters
  // Every row a scan, a leaf or OPTIONAL MATCH makes is made on it.
  RowSchemaPtr schema;
  OpenWrite* write = nullptr;  // null: no write transaction is open
  // The statement's open write transaction, also under `read_only`: a
  // label scan lists the nodes through it, so a MATCH after a CREATE of the
  // same statement finds the nodes the CREATE made. Null outside a write.
  const core::lmdb::Txn* write_txn = nullptr;
};

}  // namespace dadavid::cypher
