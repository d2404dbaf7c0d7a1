// Whole-map property changes of one stored node or relationship, the step
// SET and REMOVE share: read the stored map in the write transaction,
// change keys, write the whole map back (the store keeps indexes,
// constraints and full-text postings, counts the change and records the id
// in the `WriteDelta`), and record the new map in the write overlay so that
// later reads of the statement see it.
//
// Also the decoding of a stored property blob, which MERGE's matching reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/store/graph_write_txn.h"
#include "cypher/value/row.h"
#include "cypher/value/runtime_value.h"

namespace dadavid::cypher {

// A property blob as a map: no blob, or one that holds no map, is the empty
// map; an undecodable one gives the decoder's text.
Result<Value, std::string> props_from_blob(std::string_view blob);

// The entity's stored map as the transaction sees it; "node not found: " or
// "edge not found: " and the id when the record is missing.
Result<Value, std::string> stored_props(core::GraphWriteTxn& w, const EntityRef& target);

// Sets `key` in `props` to `value`, or removes it when `value` is null (an
// absent key is no error).
void assign_property(Value& props, std::string_view key, const Value& value);

// Records `props` as the entity's map in the write overlay only.
void show_props(core::GraphWriteTxn& w, const EntityRef& target, Value props);

// Writes `props` as the entity's whole map, then records it in the overlay.
Result<void, std::string> write_props(core::GraphWriteTxn& w, const EntityRef& target,
                                      Value props);

// The three steps for one key: read, assign, write back (the map is written
// back also when nothing changed).
Result<void, std::string> change_property(core::GraphWriteTxn& w, const EntityRef& target,
                                          std::string_view key, const Value& value);

}  // namespace dadavid::cypher
