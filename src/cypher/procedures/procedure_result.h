// What a built-in procedure answers: its name as called, its output columns
// with their type codes, and its rows; or that no built-in procedure has
// the name (not an error: the caller may know it); or a final message text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cypher/value/row.h"

namespace dadavid::cypher {

enum class ProcColumnType : uint8_t { Integer = 1, Float = 2 };

struct ProcColumn {
  std::string name;
  ProcColumnType type;
};

struct ProcedureResult {
  std::string name;
  std::vector<ProcColumn> columns;
  std::vector<std::vector<Value>> rows;
};

// Empty: declined, no built-in procedure of that name.
using ProcedureOutcome = Result<std::optional<ProcedureResult>, std::string>;

}  // namespace dadavid::cypher
