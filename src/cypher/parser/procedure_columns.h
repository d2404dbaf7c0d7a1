// The output columns of the built-in procedures, by the full name a CALL
// names them with: what the procedures answer with, and what a CALL that
// writes no YIELD binds for the clauses after it. One table serves both, so
// the names the validator takes as bound are the names the rows carry.
//
// Not here: what each procedure computes (cypher/procedures/), the binding
// of a YIELD list (bind_procedure_call.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dadavid::cypher {

enum class ProcColumnType : uint8_t { Integer = 1, Float = 2 };

struct ProcColumnSpec {
  std::string_view name;
  ProcColumnType type;
};

// The columns in order; none for a name that is no built-in procedure
// (letter case counts, as the dispatcher compares it).
std::optional<std::span<const ProcColumnSpec>> builtin_procedure_columns(std::string_view name);

}  // namespace dadavid::cypher
