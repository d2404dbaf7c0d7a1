// Reading a procedure's rows in place: when a call qualifies.
#include "cypher/exec/row/call_rows.h"

#include <memory>
#include <utility>

namespace dadavid::cypher {

std::optional<size_t> CallRows::column(std::string_view name) const {
  // The last binding of a name is the one a row shows.
  for (size_t i = call->output_vars.size(); i-- > 0;)
    if (call->output_vars[i] == name) return i;
  return std::nullopt;
}

void CallRows::replace_rows(std::vector<ValueRow> kept) const {
  call->rows = std::make_shared<const std::vector<ValueRow>>(std::move(kept));
}

std::optional<CallRows> call_rows_alone(OperatorState& state) {
  auto* call = state.get_if<ProcedureCallState>();
  if (!call || !call->rows || call->input_done || !call->pending.empty() || !call->input)
    return std::nullopt;
  const auto* leaf = call->input->get_if<LeafState>();
  if (!leaf || !leaf->plan || leaf->plan->kind() != LogicalPlanKind::SingleRow ||
      leaf->pending_rows || leaf->pending_ids)
    return std::nullopt;
  const size_t width = call->output_vars.size();
  for (const ValueRow& row : *call->rows)
    if (row.size() < width) return std::nullopt;
  return CallRows{call};
}

}  // namespace dadavid::cypher
