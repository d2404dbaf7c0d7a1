// The COPY FROM runner: options, the whole file, the kind, then one write
// transaction for every row.
#include "cypher/exec/copy/copy_from.h"

#include "cypher/exec/copy/copy_input.h"
#include "cypher/exec/copy/copy_options.h"
#include "cypher/exec/copy/copy_rows.h"
#include "cypher/exec/statement/write_scope.h"

namespace dadavid::cypher {
namespace {

std::string from_to_message(const std::string& target) {
  return "COPY " + target +
         ": rows carry 'from' and 'to' keys but no '_from'/'_to'; edge endpoint keys are "
         "'_from' and '_to'. If this is a node file whose properties are legitimately named "
         "'from' and 'to', add a '_labels' key to its rows.";
}

// A node file that looks like a relationship file written with the wrong
// endpoint keys.
bool looks_like_misnamed_edges(const CopyInput& in) {
  return in.has_key("from") && in.has_key("to") && !in.has_key("_id") && !in.has_key("_labels") &&
         !in.has_key("_label");
}

Result<CopyOutcome, std::string> load(const core::GraphHandle& graph, CopyInput& in,
                                      const std::string& target, bool relationships, CopyIdMap& ids,
                                      CopyCaller caller) {
  const char* failed = relationships ? "relationship import failed: " : "node import failed: ";
  auto scope = WriteScope::open(graph, ContextReset::Keep);
  if (!scope.ok()) return err(failed + scope.error().message());
  core::GraphWriteTxn& w = scope->txn();
  auto count = relationships ? copy_edge_rows(w, in, target, ids, caller == CopyCaller::Import)
                             : copy_node_rows(w, in, target, ids);
  if (!count.ok()) {
    scope->abort();
    return err(failed + count.error().message());
  }
  // Every caller rebuilds the snapshot once the load is in.
  auto committed = scope->commit(core::RebuildAfter::ByCaller);
  if (!committed.ok()) return err(failed + committed.error().message());
  return CopyOutcome{*count, relationships};
}

}  // namespace

Result<CopyOutcome, std::string> execute_copy_from(const core::GraphHandle& graph,
                                                   const Statement::Copy& statement,
                                                   const Value& params, CopyIdMap& ids,
                                                   CopyCaller caller) {
  CopyOptions options = read_copy_options(graph, statement.options, params);
  options.empty_cells_missing = caller == CopyCaller::Import;
  CopyFormat format = choose_copy_format(options, statement.path);
  CopyInput in = DADAVID_TRY(read_copy_input(statement.path, format, options));
  bool relationships = in.has_key("_from") && in.has_key("_to");
  if (in.row_count() == 0) return CopyOutcome{0, relationships};
  if (!relationships && looks_like_misnamed_edges(in))
    return err(from_to_message(statement.target));
  return load(graph, in, statement.target, relationships, ids, caller);
}

std::vector<std::string> copy_result_columns() {
  return {"target", "kind", "count"};
}

std::vector<Value> copy_result_row(const std::string& target, const CopyOutcome& outcome) {
  return {Value(target), Value(outcome.is_relationships ? "relationships" : "nodes"),
          Value(static_cast<unsigned long long>(outcome.count))};
}

}  // namespace dadavid::cypher
