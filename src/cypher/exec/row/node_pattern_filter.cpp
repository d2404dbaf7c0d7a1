// The label and property-map tests of a node pattern.
#include "cypher/eval/eval_context.h"
#include "cypher/eval/eval_expr.h"
#include "cypher/eval/messages.h"
#include "cypher/exec/row/core_text.h"
#include "cypher/exec/row/pattern_comprehension.h"
#include "cypher/value/compare.h"

namespace dadavid::cypher {

// Keeps, in input order, the rows whose `var` holds a node id with every label in `labels` and an
// equal value for every entry of `props`. An error on one row fails the whole call, and the rows
// kept so far are lost with it.
Result<RowBatch, std::string> filter_rows_by_node_pattern(const EvalEnv& env, RowBatch rows,
                                                          std::string_view var,
                                                          const std::vector<std::string>& labels,
                                                          const std::optional<PropertyMap>& props) {
  // With nothing to test, rows pass even where `var` is unbound or no node; a present but empty
  // map still drops those.
  if (labels.empty() && !props) return rows;
  const core::GraphStorage* s = DADAVID_TRY(storage_of(env));
  RowBatch kept;
  for (Row& row : rows) {
    const Slot* slot = row_get(row, var);
    if (!slot || slot->kind() != SlotKind::NodeId) continue;
    const uint64_t id = slot->node_id();
    if (!labels.empty()) {
      std::vector<std::string> has = DADAVID_TRY(current_node_labels(*s, id));
      bool all = true;
      for (const std::string& l : labels) all = all && labels_contain(has, l);
      if (!all) continue;
    }
    if (props) {
      std::optional<Value> stored = DADAVID_TRY(load_node_properties(*s, id));
      if (!stored) return err(msg::node_not_found(id));
      bool match = true;
      for (const PropertyEntry& e : props->entries()) {
        // Evaluated anew for each row, since the expression may read that row's bindings; this
        // must precede the move into `kept`, which empties the row.
        Value want = DADAVID_TRY(eval_expr_row(env, row, *e.value));
        const Value* have = stored->find(e.key);
        if (!structurally_equal(have ? *have : Value(), want)) {
          match = false;
          break;
        }
      }
      if (!match) continue;
    }
    kept.push_back(std::move(row));
  }
  return kept;
}

}  // namespace dadavid::cypher
