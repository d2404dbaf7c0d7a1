// Creating and dropping node constraints.
#include "core/index/node_constraints.h"

#include <set>
#include <string>
#include <vector>

#include "core/index/encoding.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/write_frame.h"

namespace dadavid::core {

namespace {

struct ResolvedLabelPair {
  LabelId label = 0;
  PropKeyId prop = 0;
  std::string def_key;
  std::optional<uint8_t> stored_kind;
};

CoreResult<ResolvedLabelPair> resolve_label_pair(const GraphStorage& s, lmdb::Txn& txn,
                                                 std::string_view label_name,
                                                 std::string_view prop_name) {
  ResolvedLabelPair r;
  r.label = DADAVID_TRY(get_or_create_label_id(s, txn, label_name));
  r.prop = DADAVID_TRY(get_or_create_prop_key_id(s, txn, prop_name));
  r.def_key = node_index_def_key(r.label, r.prop);
  auto v = DADAVID_TRY(txn.get(s.meta, r.def_key));
  if (v && !v->empty()) r.stored_kind = static_cast<uint8_t>((*v)[0]);
  return r;
}

// A listed node's property map; a listed id without a record means the
// label index and the records disagree.
CoreResult<json::Value> listed_node_props(const GraphStorage& s, const lmdb::Txn& txn, NodeId id) {
  auto rec = DADAVID_TRY(get_node_record(s, txn, id));
  if (!rec) return err(CoreError::node_not_found(id));
  return decode_props(rec->props);
}

// What the unique check compares: the index encoding where there is one (so
// 1 and 1.0 collide), else the compact JSON text behind a byte no encoding
// starts with (so [1] and [1.0] do not, and never collide with a scalar).
std::string unique_seen_key(const json::Value& v) {
  if (auto e = encode_index_value(v)) return std::move(*e);
  return "\xFF" + json_value_to_string(v);
}

CoreResult<void> check_nodes(const GraphStorage& s, const lmdb::Txn& txn,
                             const std::vector<NodeId>& ids, std::string_view label_name,
                             std::string_view prop_name, IndexKind kind) {
  std::set<std::string> seen;
  for (NodeId id : ids) {
    json::Value props = DADAVID_TRY(listed_node_props(s, txn, id));
    const json::Value* v = props.find(prop_name);
    bool missing = !v || v->is_null();
    if (kind == IndexKind::Required && missing)
      return err(CoreError::required_violation(std::string(label_name), std::string(prop_name)));
    if (kind == IndexKind::Unique && !missing && !seen.insert(unique_seen_key(*v)).second)
      return err(CoreError::unique_violation(std::string(label_name), std::string(prop_name),
                                             json_value_to_string(*v)));
  }
  return {};
}

}  // namespace

CoreResult<void> create_node_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                        std::string_view label_name, std::string_view prop_name,
                                        IndexKind kind) {
  ResolvedLabelPair pair = DADAVID_TRY(resolve_label_pair(s, txn, label_name, prop_name));
  auto k = static_cast<uint8_t>(kind);
  if (pair.stored_kind == k) return {};
  auto ids = DADAVID_TRY(scan_label_idx(s, txn, label_name));

  // Every node is checked before anything is written, so the first violating
  // node in id order decides the error and a failure leaves no trace.
  DADAVID_TRY(check_nodes(s, txn, ids, label_name, prop_name, kind));
  DADAVID_TRY(txn.put(s.meta, pair.def_key, std::string(1, static_cast<char>(k))));

  // Back-fill, nulls included: the automatic index has no null entries, and
  // dropping the constraint removes exactly these again.
  for (NodeId id : ids) {
    json::Value props = DADAVID_TRY(listed_node_props(s, txn, id));
    const json::Value* v = props.find(prop_name);
    if (!v) continue;
    if (auto e = encode_index_value(*v))
      DADAVID_TRY(txn.put(s.node_prop_idx, node_prop_index_key(pair.label, pair.prop, *e, id), {}));
  }
  return {};
}

CoreResult<void> drop_node_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                      std::string_view label_name, std::string_view prop_name,
                                      IndexKind kind) {
  ResolvedLabelPair pair = DADAVID_TRY(resolve_label_pair(s, txn, label_name, prop_name));
  if (pair.stored_kind != static_cast<uint8_t>(kind)) return {};
  DADAVID_TRY(txn.del(s.meta, pair.def_key));

  // Only the null entries are the constraint's own; the rest belong to the
  // automatic index. Collected first: deleting under the cursor skips keys.
  const std::string null_key_prefix =
      prop_index_prefix(pair.label, pair.prop, std::string(1, '\0'));
  const size_t null_key_size = null_key_prefix.size() + 8;
  std::vector<std::string> keys;
  {
    auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.node_prop_idx, null_key_prefix));
    std::string_view key, v;
    while (DADAVID_TRY(cur.next(key, v)))
      if (key.size() == null_key_size) keys.emplace_back(key);
  }
  for (const std::string& key : keys) DADAVID_TRY(txn.del(s.node_prop_idx, key));
  return {};
}

namespace {

CoreResult<void> create_in_own_write(const GraphHandle& h, std::string_view label_name,
                                     std::string_view prop_name, IndexKind kind) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return create_node_prop_index(h.store(), txn, label_name, prop_name, kind);
  });
}

CoreResult<void> drop_in_own_write(const GraphHandle& h, std::string_view label_name,
                                   std::string_view prop_name, IndexKind kind) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return drop_node_prop_index(h.store(), txn, label_name, prop_name, kind);
  });
}

}  // namespace

CoreResult<void> create_node_unique_constraint(const GraphHandle& h, std::string_view label_name,
                                               std::string_view prop_name) {
  return create_in_own_write(h, label_name, prop_name, IndexKind::Unique);
}
CoreResult<void> create_node_required_constraint(const GraphHandle& h, std::string_view label_name,
                                                 std::string_view prop_name) {
  return create_in_own_write(h, label_name, prop_name, IndexKind::Required);
}
CoreResult<void> drop_node_unique_constraint(const GraphHandle& h, std::string_view label_name,
                                             std::string_view prop_name) {
  return drop_in_own_write(h, label_name, prop_name, IndexKind::Unique);
}
CoreResult<void> drop_node_required_constraint(const GraphHandle& h, std::string_view label_name,
                                               std::string_view prop_name) {
  return drop_in_own_write(h, label_name, prop_name, IndexKind::Required);
}

}  // namespace dadavid::core
