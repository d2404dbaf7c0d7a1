// Reading a procedure's rows in place. A procedure call over the single
// empty row, not pulled yet, answers exactly its procedure's rows with the
// output variables bound and nothing else; a consumer right above it (an
// aggregate without grouping, a bounded sort) may then read the cells of
// those rows instead of pulling a Row per procedure row, which for a
// procedure answering a row per node costs more than the procedure.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "cypher/exec/row/operator_state.h"

namespace dadavid::cypher {

struct CallRows {
  ProcedureCallState* call = nullptr;

  const std::vector<ValueRow>& rows() const { return *call->rows; }
  // The cell position of an output variable; none when the call binds no
  // such name.
  std::optional<size_t> column(std::string_view name) const;
  // Marks the call pulled to its end: its rows were read in place.
  void consume() const { call->input_done = true; }
  // Puts `kept` in place of the rows (a subset in their order): the call
  // answers those when it is pulled.
  void replace_rows(std::vector<ValueRow> kept) const;
};

// The call `state` is, when it is one over the single empty row not pulled
// yet and every row has a cell for each output variable; none otherwise.
std::optional<CallRows> call_rows_alone(OperatorState& state);

}  // namespace dadavid::cypher
