// Releasing state trees, and the row source.
#include "cypher/exec/row/operator_state.h"

namespace dadavid::cypher {
namespace {

template <class S>
StatePtr* input_box(S& s) {
  if constexpr (requires { s.input; }) {
    return &s.input;
  } else {
    return nullptr;
  }
}

}  // namespace

OperatorState* state_input(OperatorState& s) {
  StatePtr* box = std::visit([](auto& n) { return input_box(n); }, s.node);
  return box ? box->get() : nullptr;
}

OperatorState::~OperatorState() {
  // Detach the chain of inputs first, so each state is released with no
  // child left below it and no destructor recurses.
  std::vector<StatePtr> pending;
  if (StatePtr* box = std::visit([](auto& n) { return input_box(n); }, node)) {
    if (*box) pending.push_back(std::move(*box));
  }
  while (!pending.empty()) {
    StatePtr s = std::move(pending.back());
    pending.pop_back();
    if (StatePtr* box = std::visit([](auto& n) { return input_box(n); }, s->node)) {
      if (*box) pending.push_back(std::move(*box));
    }
  }
}

StatePtr make_row_source(RowBatch rows) {
  LeafState leaf;
  leaf.plan = make_plan(LogicalPlan::SingleRow{});
  leaf.pending_rows.emplace();
  leaf.pending_rows->append(std::move(rows));
  return make_state(std::move(leaf));
}

}  // namespace dadavid::cypher
