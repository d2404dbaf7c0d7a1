// The COPY FROM runner: options, the whole file, the kind, then one write
// transaction for every row.
#include "cypher/exec/copy/copy_from.h"

#include <optional>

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

// The reading error of the rest of the file, if any.
std::optional<std::string> drain(CopySource& source, CopyInput& chunk) {
  for (;;) {
    auto more = source.next(chunk);
    if (!more.ok()) return std::move(more).error();
    if (chunk.row_count() == 0) return std::nullopt;
  }
}

// Stores `chunk` and every later chunk of `source` through `Rows` in one
// write transaction. A reading error anywhere in the file wins over a
// failing row, as when the whole file is read before anything is stored.
// `open_rows` makes the `Rows` over the statement's transaction.
template <class OpenRows>
Result<CopyOutcome, std::string> load(const core::GraphHandle& graph, CopySource& source,
                                      CopyInput& chunk, bool relationships, OpenRows open_rows) {
  const char* failed = relationships ? "relationship import failed: " : "node import failed: ";
  auto scope = WriteScope::open(graph, ContextReset::Keep);
  if (!scope.ok()) return err(failed + scope.error().message());
  std::optional<std::string> reading;
  auto stored = [&]() -> core::CoreResult<uint64_t> {
    auto rows = DADAVID_TRY(open_rows(scope->txn()));
    for (;;) {
      DADAVID_TRY(rows.add(chunk));
      auto more = source.next(chunk);
      if (!more.ok()) {
        reading = std::move(more).error();
        return uint64_t{0};
      }
      if (chunk.row_count() == 0) break;
    }
    return rows.finish();
  }();
  if (reading) {
    scope->abort();
    return err(std::move(*reading));
  }
  if (!stored.ok()) {
    scope->abort();
    if (auto later = drain(source, chunk)) return err(std::move(*later));
    return err(failed + stored.error().message());
  }
  // Every caller rebuilds the snapshot once the load is in.
  auto committed = scope->commit(core::RebuildAfter::ByCaller);
  if (!committed.ok()) return err(failed + committed.error().message());
  return CopyOutcome{*stored, relationships};
}

}  // namespace

Result<CopyOutcome, std::string> execute_copy_from(const core::GraphHandle& graph,
                                                   const Statement::Copy& statement,
                                                   const Value& params, CopyIdMap& ids,
                                                   CopyCaller caller) {
  const CopyOptions options =
      DADAVID_TRY(read_copy_options(graph, statement.options, params, statement.path));
  auto source = DADAVID_TRY(CopySource::open(statement.path, options));
  CopyInput chunk;
  DADAVID_TRY(source->next(chunk));
  // The first chunk decides the kind of every row.
  bool relationships = chunk.has_key("_from") && chunk.has_key("_to");
  if (chunk.row_count() == 0) return CopyOutcome{0, relationships};
  if (!relationships && looks_like_misnamed_edges(chunk)) {
    // The rest of the file is read first: a reading error wins.
    if (auto later = drain(*source, chunk)) return err(std::move(*later));
    return err(from_to_message(statement.target));
  }
  const std::string& target = statement.target;
  if (relationships) {
    const bool mapped_only = caller == CopyCaller::Import;
    return load(graph, *source, chunk, true, [&](core::GraphWriteTxn& w) {
      return EdgeRows::open(w, target, ids, mapped_only);
    });
  }
  return load(graph, *source, chunk, false,
              [&](core::GraphWriteTxn& w) { return NodeRows::open(w, target, ids); });
}

std::vector<std::string> copy_result_columns() {
  return {"target", "kind", "count"};
}

std::vector<Value> copy_result_row(const std::string& target, const CopyOutcome& outcome) {
  return {Value(target), Value(outcome.is_relationships ? "relationships" : "nodes"),
          Value(static_cast<unsigned long long>(outcome.count))};
}

}  // namespace dadavid::cypher
