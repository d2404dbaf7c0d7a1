// The IMPORT DATABASE runner.
#include "cypher/exec/import/import_database.h"

#include <optional>
#include <vector>

#include "base/cancel.h"
#include "core/snapshot/rebuild.h"
#include "cypher/exec/copy/copy_from.h"
#include "cypher/exec/import/import_dir.h"
#include "cypher/exec/import/import_scripts.h"
#include "cypher/exec/statement/schema_statements.h"
#include "cypher/exec/statement/write_scope.h"

namespace dadavid::cypher {
namespace {

struct ImportPlan {
  std::vector<ScriptStatement> schema, index;
  std::vector<ImportCopy> copies;
};

Result<ImportPlan, std::string> read_plan(const ImportDir& dir) {
  ImportPlan plan;
  auto schema = DADAVID_TRY(dir.read_script("schema.cypher", "failed to read schema.cypher: "));
  auto copy = DADAVID_TRY(dir.read_script("copy.cypher", "failed to open copy.cypher: "));
  auto index = DADAVID_TRY(dir.read_script("index.cypher", "failed to read index.cypher: "));
  // Every export writes copy.cypher with its COPY lines; without them the
  // directory holds no export, and importing it would answer as a success
  // that loaded nothing.
  if (!copy) {
    const bool empty = !schema && !index;
    return err("import path '" + dir.path() + "' holds no export: " +
               (empty ? "schema.cypher, copy.cypher and index.cypher are missing"
                      : "copy.cypher is missing"));
  }
  if (schema) plan.schema = DADAVID_TRY(read_schema_statements(*schema, "schema.cypher", "schema"));
  plan.copies = DADAVID_TRY(read_copy_statements(*copy, dir.path()));
  if (plan.copies.empty())
    return err("import path '" + dir.path() +
               "' holds no export: copy.cypher has no COPY statement");
  if (index) plan.index = DADAVID_TRY(read_schema_statements(*index, "index.cypher", "index"));
  return plan;
}

Result<void, std::string> run_statements(core::GraphWriteTxn& w,
                                         const std::vector<ScriptStatement>& statements,
                                         std::string_view error_word) {
  for (const ScriptStatement& s : statements) {
    DADAVID_TRY(check_cancelled());
    auto r = run_schema_statement_in(w.storage(), w.txn, *s.parsed.statement);
    if (!r.ok()) return err(std::string(error_word) + " error on '" + s.text + "': " + r.error());
  }
  return {};
}

// The whole import in the open transaction `w`: the schema, every COPY
// line with one id map, then the full-text indexes, which fill themselves
// from the nodes loaded before them.
Result<void, std::string> load(core::GraphWriteTxn& w, const ImportPlan& plan,
                               std::vector<CopyLoad>& loads, QueryResult& result) {
  DADAVID_TRY(run_statements(w, plan.schema, "schema"));
  CopyIdMap ids;
  for (size_t i = 0; i < loads.size(); ++i) {
    CopyOutcome outcome = DADAVID_TRY(loads[i].store(w, ids, CopyCaller::Import));
    result.rows.push_back(copy_result_row(plan.copies[i].statement.target, outcome));
  }
  DADAVID_TRY(run_statements(w, plan.index, "index"));
  // The last chance to stop: after the commit the import is done.
  return check_cancelled();
}

}  // namespace

Result<QueryResult, std::string> execute_import_database(const core::GraphHandle& graph,
                                                         const Statement::ImportDatabase& s,
                                                         const Value& params,
                                                         const ProcedureRegistry&) {
  const ImportDir dir = DADAVID_TRY(ImportDir::open(s.path));
  const ImportPlan plan = DADAVID_TRY(read_plan(dir));

  // Every data file is opened, checked and read into its first rows before
  // the write begins; the descriptors are what the loads read.
  std::vector<UniqueFd> files;
  std::vector<CopyLoad> loads;
  for (const ImportCopy& copy : plan.copies) {
    files.push_back(
        DADAVID_TRY(dir.open_data(copy.relative, copy.statement.path, [&](std::string_view why) {
          return refused_copy_text(copy.relative, why);
        })));
    loads.push_back(
        DADAVID_TRY(CopyLoad::prepare(graph, copy.statement, params, files.back().get())));
  }

  QueryResult result;
  result.columns = copy_result_columns();
  // One transaction for all of it: a reader sees the whole import or none
  // of it, and a failure, a kill or a stop leaves the database as it was.
  auto scope = WriteScope::open(graph, ContextReset::Keep);
  if (!scope.ok()) return err("import failed: " + scope.error().message());
  auto loaded = load(scope->txn(), plan, loads, result);
  if (!loaded.ok()) {
    scope->abort();
    return err(std::move(loaded).error());
  }
  auto committed = scope->commit(core::RebuildAfter::ByCaller);
  if (!committed.ok()) return err("import failed: " + committed.error().message());
  auto rebuilt = core::rebuild_snapshot_locked(graph);
  if (!rebuilt.ok()) return err("failed to rebuild CSR after import: " + rebuilt.error().message());
  return result;
}

}  // namespace dadavid::cypher
