// The COPY FROM runner: options, the whole file, the kind, then one write
// transaction for every row.
#include "cypher/exec/copy/copy_from.h"

#include <optional>

#include "base/cancel.h"
#include "base/path_text.h"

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

const char* failure_prefix(bool relationships) {
  return relationships ? "relationship import failed: " : "node import failed: ";
}

// The reading error of the rest of the file, if any, or the stop when the
// work is cancelled meanwhile.
std::optional<std::string> drain(CopySource& source, CopyInput& chunk) {
  for (;;) {
    if (cancel_requested()) return std::string(kCancelledMessage);
    auto more = source.next(chunk);
    if (!more.ok()) return std::move(more).error();
    if (chunk.row_count() == 0) return std::nullopt;
  }
}

// Stores `chunk` and every later chunk of `source` through `Rows` in `w`.
// A reading error anywhere in the file wins over a failing row, as when the
// whole file is read before anything is stored; a stop asked for between
// chunks ends the load at once. `open_rows` makes the `Rows` over `w`.
template <class OpenRows>
Result<CopyOutcome, std::string> store_chunks(core::GraphWriteTxn& w, CopySource& source,
                                              CopyInput& chunk, bool relationships,
                                              OpenRows open_rows) {
  DADAVID_TRY(check_cancelled());
  std::optional<std::string> ended;  // a reading error, or the stop
  auto stored = [&]() -> core::CoreResult<uint64_t> {
    auto rows = DADAVID_TRY(open_rows(w));
    for (;;) {
      DADAVID_TRY(rows.add(chunk));
      if (cancel_requested()) {
        ended = std::string(kCancelledMessage);
        return uint64_t{0};
      }
      auto more = source.next(chunk);
      if (!more.ok()) {
        ended = std::move(more).error();
        return uint64_t{0};
      }
      if (chunk.row_count() == 0) break;
    }
    return rows.finish();
  }();
  if (ended) return err(std::move(*ended));
  // A stop asked for while a chunk was stored ends the load as one between
  // chunks does.
  if (!stored.ok() && cancel_requested()) return err(std::string(kCancelledMessage));
  if (!stored.ok()) {
    if (auto later = drain(source, chunk)) return err(std::move(*later));
    return err(failure_prefix(relationships) + stored.error().message());
  }
  return CopyOutcome{*stored, relationships};
}

}  // namespace

CopyLoad::CopyLoad(const Statement::Copy& statement, std::unique_ptr<CopySource> source,
                   std::unique_ptr<CopyInput> chunk)
    : statement_(&statement), source_(std::move(source)), chunk_(std::move(chunk)) {}
CopyLoad::CopyLoad(CopyLoad&&) noexcept = default;
CopyLoad::~CopyLoad() = default;

Result<CopyLoad, std::string> CopyLoad::prepare(const core::GraphHandle& graph,
                                                const Statement::Copy& statement,
                                                const Value& params, int opened) {
  if (path_holds_nul(statement.path)) return err(nul_in_path_text("COPY path", statement.path));
  const CopyOptions options =
      DADAVID_TRY(read_copy_options(graph, statement.options, params, statement.path));
  auto source = DADAVID_TRY(CopySource::open(statement.path, options, opened));
  auto chunk = std::make_unique<CopyInput>();
  DADAVID_TRY(source->next(*chunk));
  // The first chunk decides the kind of every row.
  const bool relationships = chunk->has_key("_from") && chunk->has_key("_to");
  if (chunk->row_count() > 0 && !relationships && looks_like_misnamed_edges(*chunk)) {
    // The rest of the file is read first: a reading error wins.
    if (auto later = drain(*source, *chunk)) return err(std::move(*later));
    return err(from_to_message(statement.target));
  }
  CopyLoad load(statement, std::move(source), std::move(chunk));
  load.relationships_ = relationships;
  return load;
}

bool CopyLoad::has_rows() const {
  return chunk_->row_count() > 0;
}

CopyOutcome CopyLoad::empty_outcome() const {
  return CopyOutcome{0, relationships_};
}

Result<CopyOutcome, std::string> CopyLoad::store(core::GraphWriteTxn& w, CopyIdMap& ids,
                                                 CopyCaller caller) {
  if (!has_rows()) return empty_outcome();
  const std::string& target = statement_->target;
  if (relationships_) {
    const bool mapped_only = caller == CopyCaller::Import;
    return store_chunks(w, *source_, *chunk_, true, [&](core::GraphWriteTxn& txn) {
      return EdgeRows::open(txn, target, ids, RowPlaces(statement_->path), mapped_only);
    });
  }
  return store_chunks(w, *source_, *chunk_, false, [&](core::GraphWriteTxn& txn) {
    return NodeRows::open(txn, target, ids, RowPlaces(statement_->path), caller);
  });
}

Result<CopyOutcome, std::string> execute_copy_from(const core::GraphHandle& graph,
                                                   const Statement::Copy& statement,
                                                   const Value& params, CopyIdMap& ids,
                                                   CopyCaller caller) {
  CopyLoad load = DADAVID_TRY(CopyLoad::prepare(graph, statement, params));
  if (!load.has_rows()) return load.empty_outcome();
  const char* failed = failure_prefix(load.empty_outcome().is_relationships);
  auto scope = WriteScope::open(graph, ContextReset::Keep);
  if (!scope.ok()) return err(failed + scope.error().message());
  auto outcome = load.store(scope->txn(), ids, caller);
  if (!outcome.ok()) {
    scope->abort();
    return outcome;
  }
  // Every caller rebuilds the snapshot once the load is in.
  auto committed = scope->commit(core::RebuildAfter::ByCaller);
  if (!committed.ok()) return err(failed + committed.error().message());
  return outcome;
}

std::vector<std::string> copy_result_columns() {
  return {"target", "kind", "count"};
}

std::vector<Value> copy_result_row(const std::string& target, const CopyOutcome& outcome) {
  return {Value(target), Value(outcome.is_relationships ? "relationships" : "nodes"),
          Value(static_cast<unsigned long long>(outcome.count))};
}

}  // namespace dadavid::cypher
