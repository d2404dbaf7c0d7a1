// The read side of the property indexes: the nodes of a label whose
// property equals a value or lies in a range, whether a (label, property)
// pair has any entry, the listings of all node and edge index definitions
// with names, and label and type names by id.
//
// Each operation reads in a read transaction of its own. Names missing from
// the catalog are not errors: the lookups answer empty and the probe false.
// Values without an index encoding (texts over 480 bytes) and text ranges
// are answered by reading every node of the label instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/index/encoding.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"

namespace dadavid::core {

struct PropIndexInfo {
  std::string name;  // label or relationship type
  std::string property;
  uint8_t kind = 0;  // IndexKind

  friend bool operator==(const PropIndexInfo&, const PropIndexInfo&) = default;
};

// Ascending node id.
CoreResult<std::vector<NodeId>> index_lookup_eq(const GraphStorage& s, std::string_view label,
                                                std::string_view property,
                                                const IndexScalar& value);

// The same within the caller's (read or write) transaction, so a write
// transaction sees the entries of its own writes; none when `value` has no
// index encoding (the caller then reads the label's nodes instead). Every
// encodable property of a labelled node is indexed, declared or not.
CoreResult<std::optional<std::vector<NodeId>>> index_lookup_eq_in(const GraphStorage& s,
                                                                  const lmdb::Txn& txn,
                                                                  std::string_view label,
                                                                  std::string_view property,
                                                                  const json::Value& value);

// In value order, then ascending node id. A NaN or infinite float bound
// converts to null and so matches only null entries.
CoreResult<std::vector<NodeId>> index_lookup_range(const GraphStorage& s, std::string_view label,
                                                   std::string_view property,
                                                   const std::optional<IndexScalar>& lower,
                                                   bool lower_inclusive,
                                                   const std::optional<IndexScalar>& upper,
                                                   bool upper_inclusive);

CoreResult<bool> node_prop_index_has_entries(const GraphStorage& s, std::string_view label,
                                             std::string_view property);

// In `meta` key order.
CoreResult<std::vector<PropIndexInfo>> list_node_prop_indexes(const GraphStorage& s);
CoreResult<std::vector<PropIndexInfo>> list_edge_prop_indexes(const GraphStorage& s);
// The same in the caller's transaction, for a reader that needs one snapshot.
CoreResult<std::vector<PropIndexInfo>> list_node_prop_indexes_in(const GraphStorage& s,
                                                                 const lmdb::Txn& txn);
CoreResult<std::vector<PropIndexInfo>> list_edge_prop_indexes_in(const GraphStorage& s,
                                                                 const lmdb::Txn& txn);

CoreResult<std::optional<std::string>> label_name_by_id(const GraphStorage& s, LabelId id);
CoreResult<std::optional<std::string>> type_name_by_id(const GraphStorage& s, EdgeTypeId id);

}  // namespace dadavid::core
