// SET and REMOVE on one row, inside the statement's open write transaction.
// SET adds labels to nodes and assigns properties of nodes and
// relationships (null removes the key); REMOVE takes labels and properties
// away. Every change keeps the write overlay current, so later reads of the
// same statement (RETURN n.x, WHERE n:Label, labels(n)) see it.
//
// A SET item names its target through `check_set_target`; a null target
// (an OPTIONAL MATCH that found nothing) makes the item do nothing. REMOVE
// is quieter: a name that is unbound, null or no entity does nothing.
// Label changes count one change each (also a label already present);
// property writes are counted by the store. Consecutive property items on
// one variable (SET n.a = 1, n.b = 2) rewrite the entity's map once, after
// the last of them; each item still sees what the earlier ones set.
//
// Failures: "unbound variable: " + name; "SET/REMOVE on a list of
// relationships '<name>' is not supported"; "SET on scalar variable
// '<name>' is not supported"; "node not found: " / "edge not found: " + id;
// the evaluator's text; the store's display text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/parser/ast_items.h"
#include "cypher/value/row.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

// The entity `name` names for SET, none for null, or the failure text.
Result<std::optional<EntityRef>, std::string> check_set_target(const Bindings& bindings,
                                                               const std::string& name);

// The items in order; the first failure stops the list.
Result<void, std::string> apply_set_items(core::GraphWriteTxn& w, const Bindings& bindings,
                                          const std::vector<SetItem>& items, const Value& params);

// One REMOVE item.
Result<void, std::string> apply_remove_items(core::GraphWriteTxn& w, const RemoveItem& item,
                                             const Bindings& bindings);

// The overlay's labels of a node after a label change: its entry when the
// statement has one, else its labels and properties read in the transaction,
// with `label` added or taken away.
void record_label_change(core::GraphWriteTxn& w, uint64_t node, const std::string& label,
                         bool added);

}  // namespace dadavid::cypher
