// Fuzzes the reading of an import directory's scripts with arbitrary bytes:
// the text before the first NUL byte as schema.cypher, the rest as
// copy.cypher. Besides not crashing, leaking or hanging, what passes must be
// only what an import may run: index and constraint statements, and COPY
// statements whose files are relative paths that never step out with "..".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "cypher/exec/import/import_scripts.h"

using namespace dadavid::cypher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view schema = input.substr(0, cut);
  const std::string_view copy = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  auto statements = read_schema_statements(schema, "schema.cypher", "schema");
  if (statements.ok()) {
    for (const ScriptStatement& s : *statements) {
      StatementKind k = s.parsed.statement->kind();
      if (k != StatementKind::CreateIndex && k != StatementKind::CreateConstraint) __builtin_trap();
    }
  } else if (statements.error().empty()) {
    __builtin_trap();
  }

  auto copies = read_copy_statements(copy, "import");
  if (copies.ok()) {
    for (const ImportCopy& c : *copies) {
      const std::filesystem::path rel(c.relative);
      if (rel.empty() || rel.is_absolute()) __builtin_trap();
      for (const auto& part : rel)
        if (part == "..") __builtin_trap();
    }
  } else if (copies.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
