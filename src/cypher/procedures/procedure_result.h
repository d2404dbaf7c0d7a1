// What a built-in procedure answers: its name as called, its output columns
// with their type codes, and its rows; or that no built-in procedure has
// the name (not an error: the caller may know it); or a final message text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/parser/procedure_columns.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

struct ProcColumn {
  std::string name;
  ProcColumnType type;
};

// The catalogue's columns of a built-in procedure (none for another name).
inline std::vector<ProcColumn> catalogue_columns(std::string_view name) {
  std::vector<ProcColumn> out;
  if (auto columns = builtin_procedure_columns(name))
    for (const ProcColumnSpec& c : *columns) out.push_back({std::string(c.name), c.type});
  return out;
}

struct ProcedureResult {
  std::string name;
  std::vector<ProcColumn> columns;
  std::vector<std::vector<Value>> rows;
};

// Empty: declined, no built-in procedure of that name.
using ProcedureOutcome = Result<std::optional<ProcedureResult>, std::string>;

}  // namespace dadavid::cypher
