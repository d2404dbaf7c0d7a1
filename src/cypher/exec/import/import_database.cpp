// The IMPORT DATABASE runner.
#include "cypher/exec/import/import_database.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "core/snapshot/rebuild.h"
#include "cypher/exec/copy/copy_from.h"
#include "cypher/exec/import/import_scripts.h"
#include "cypher/exec/statement/execute_statement.h"
#include "io/input_file.h"

namespace dadavid::cypher {
namespace {

namespace fs = std::filesystem;

// A script far larger than any export writes is refused rather than read.
constexpr size_t kMaxScriptBytes = size_t{64} << 20;

// The whole text of `dir`/`name`, or nothing when it is not a regular file
// (a symbolic link to one counts).
Result<std::optional<std::string>, std::string> read_script(const fs::path& dir,
                                                            std::string_view name,
                                                            std::string_view failure) {
  const fs::path path = dir / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::optional<std::string>{};
  auto file = io::InputFile::open(path.string());
  if (!file.ok()) return err(std::string(failure) + file.error());
  std::string text;
  for (;;) {
    auto more = file->append_line(text, kMaxScriptBytes);
    if (!more.ok()) return err(std::string(failure) + more.error());
    if (!*more) break;
    text.push_back('\n');
  }
  return std::optional<std::string>(std::move(text));
}

struct ImportPlan {
  std::vector<ScriptStatement> schema, index;
  std::vector<Statement::Copy> copies;
};

Result<ImportPlan, std::string> read_plan(const fs::path& dir) {
  ImportPlan plan;
  if (auto text = DADAVID_TRY(read_script(dir, "schema.cypher", "failed to read schema.cypher: ")))
    plan.schema = DADAVID_TRY(read_schema_statements(*text, "schema.cypher", "schema"));
  if (auto text = DADAVID_TRY(read_script(dir, "copy.cypher", "failed to open copy.cypher: ")))
    plan.copies = DADAVID_TRY(read_copy_statements(*text, dir));
  if (auto text = DADAVID_TRY(read_script(dir, "index.cypher", "failed to read index.cypher: ")))
    plan.index = DADAVID_TRY(read_schema_statements(*text, "index.cypher", "index"));
  return plan;
}

Result<void, std::string> run_statements(const core::GraphHandle& graph,
                                         const std::vector<ScriptStatement>& statements,
                                         std::string_view error_word, const Value& params,
                                         const ProcedureRegistry& registry) {
  for (const ScriptStatement& s : statements) {
    auto r = execute_statement(graph, *s.parsed.statement, params, registry);
    if (!r.ok())
      return err(std::string(error_word) + " error on '" + s.text + "': " + to_string(r.error()));
  }
  return {};
}

}  // namespace

Result<QueryResult, std::string> execute_import_database(const core::GraphHandle& graph,
                                                         const Statement::ImportDatabase& s,
                                                         const Value& params,
                                                         const ProcedureRegistry& registry) {
  std::error_code ec;
  if (!fs::is_directory(s.path, ec)) return err("import path '" + s.path + "' is not a directory");
  const fs::path dir = fs::canonical(s.path, ec);
  if (ec) return err("import path '" + s.path + "' is not a directory");
  ImportPlan plan = DADAVID_TRY(read_plan(dir));

  QueryResult result;
  result.columns = copy_result_columns();
  DADAVID_TRY(run_statements(graph, plan.schema, "schema", params, registry));
  CopyIdMap ids;
  for (const Statement::Copy& copy : plan.copies) {
    CopyOutcome outcome =
        DADAVID_TRY(execute_copy_from(graph, copy, params, ids, CopyCaller::Import));
    result.rows.push_back(copy_result_row(copy.target, outcome));
  }
  DADAVID_TRY(run_statements(graph, plan.index, "index", params, registry));
  auto rebuilt = core::rebuild_snapshot_locked(graph);
  if (!rebuilt.ok()) return err("failed to rebuild CSR after import: " + rebuilt.error().message());
  return result;
}

}  // namespace dadavid::cypher
