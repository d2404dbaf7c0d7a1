// Edge property index upkeep, constraint checks, and definition changes.
#include "core/index/edge_index.h"

#include <set>
#include <string>

#include "base/bytes.h"
#include "core/index/encoding.h"
#include "core/index/constraint_check.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"

namespace dadavid::core {

namespace {

// Keeps the edge property index in step with edge records and with the definitions stored in
// `meta`. On an edge write the type's definitions are read first, and the edge's properties are
// decoded only if there are some. Creating a definition checks the existing edges, stores the kind
// byte and then back-fills entries; dropping one removes the byte and then the entries. These
// functions work inside the caller's transaction, while the four constraint functions at the end
// open their own through `run_write`.
struct ResolvedPair {
  EdgeTypeId type;
  PropKeyId prop;
  std::string def_key;
  std::optional<uint8_t> stored_kind;
};

// Assigns catalog ids to names that have none yet, so it needs a write transaction even when the
// caller ends up changing no definition.
CoreResult<ResolvedPair> resolve_pair(const GraphStorage& s, lmdb::Txn& txn,
                                      std::string_view type_name, std::string_view prop_name) {
  ResolvedPair r;
  r.type = DADAVID_TRY(get_or_create_type_id(s, txn, type_name));
  r.prop = DADAVID_TRY(get_or_create_prop_key_id(s, txn, prop_name));
  r.def_key = edge_index_def_key(r.type, r.prop);
  auto v = DADAVID_TRY(txn.get(s.meta, r.def_key));
  // `stored_kind` stays empty when the pair has no definition. An empty optional equals no kind
  // byte, which is what the comparisons in create and drop rely on.
  if (v && !v->empty()) r.stored_kind = static_cast<uint8_t>((*v)[0]);
  return r;
}

// Reads a listed edge's value of the property; a listed id without a record
// means the type index and the records disagree.
CoreResult<json::Value> listed_edge_props(const GraphStorage& s, const lmdb::Txn& txn, EdgeId id) {
  auto rec = DADAVID_TRY(get_edge_record(s, txn, id));
  if (!rec) return err(CoreError::edge_not_found(id));
  return decode_props(rec->props);
}

}  // namespace

// The edge listing and the record fetch go in as callbacks, so neither read happens unless
// `enforce_definitions` asks for it.
CoreResult<void> index_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                  EdgeTypeId type, std::string_view type_name,
                                  std::string_view props_blob) {
  auto defs = DADAVID_TRY(edge_index_defs(s, txn, type));
  if (defs.empty()) return {};
  json::Value props = DADAVID_TRY(decode_props(props_blob));
  return enforce_definitions(
      s, txn, s.edge_prop_idx, type, type_name, edge, defs, props,
      [&] { return edge_ids_of_type(s, txn, type_name); },
      [&](EdgeId id) { return get_edge_record(s, txn, id); });
}

// The keys to delete are rebuilt from the record's own properties, so the caller must pass the
// record as it was when indexed. With changed properties the rebuilt keys would differ and the old
// entries would stay behind.
CoreResult<void> unindex_edge_props(const GraphStorage& s, lmdb::Txn& txn, EdgeId edge,
                                    const EdgeRecord& record) {
  auto defs = DADAVID_TRY(edge_index_defs(s, txn, record.edge_type));
  if (defs.empty()) return {};
  json::Value props = DADAVID_TRY(decode_props(record.props));
  return delete_defined_entries(s, txn, s.edge_prop_idx, record.edge_type, defs, props, edge);
}

// A type name missing from the catalog gives an empty list, not an error, and is not added to the
// catalog.
CoreResult<std::vector<EdgeId>> edge_ids_of_type(const GraphStorage& s, const lmdb::Txn& txn,
                                                 std::string_view type_name) {
  auto type = DADAVID_TRY(get_type_id(s, txn, type_name));
  if (!type) return std::vector<EdgeId>{};
  return scan_id_index(txn, s.type_idx, *type, "type_idx key has wrong length",
                       /*values_must_be_empty=*/false);
}

CoreResult<void> create_edge_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                        std::string_view type_name, std::string_view prop_name,
                                        IndexKind kind) {
  ResolvedPair pair = DADAVID_TRY(resolve_pair(s, txn, type_name, prop_name));
  auto k = static_cast<uint8_t>(kind);
  // The same kind is already stored, so neither the check nor the back-fill is repeated. A
  // different kind goes through both, and its byte replaces the stored one.
  if (pair.stored_kind == k) return {};
  auto ids = DADAVID_TRY(edge_ids_of_type(s, txn, type_name));

  // Check every edge of the type before anything is written.
  std::set<std::string> seen;
  for (EdgeId id : ids) {
    json::Value props = DADAVID_TRY(listed_edge_props(s, txn, id));
    const json::Value* v = props.find(prop_name);
    bool missing = !v || v->is_null();
    // Required treats a stored null like an absent property. Unique skips both, so any number of
    // edges may lack the value.
    if (kind == IndexKind::Required && missing)
      return err(CoreError::required_violation(std::string(type_name), std::string(prop_name)));
    if (kind == IndexKind::Unique && !missing) {
      auto e = encode_index_value(*v);
      // Values are compared by encoding, so 1 and 1.0 count as duplicates. A value without an
      // encoding, such as the list [1,2], is compared by its JSON text behind an FF byte;
      // encodings start with 00 to 04, so the two forms cannot collide.
      std::string seen_key = e ? *e : "\xFF" + json_value_to_string(*v);
      if (!seen.insert(std::move(seen_key)).second)
        return err(CoreError::unique_violation(std::string(type_name), std::string(prop_name),
                                               json_value_to_string(*v)));
    }
  }

  DADAVID_TRY(txn.put(s.meta, pair.def_key, std::string(1, static_cast<char>(k))));

  // Back-fill, nulls included: they are removed again by unindexing and drop.
  for (EdgeId id : ids) {
    json::Value props = DADAVID_TRY(listed_edge_props(s, txn, id));
    const json::Value* v = props.find(prop_name);
    if (!v) continue;
    // Arrays, most objects and strings over 480 bytes have no encoding and get no entry, although
    // the Unique check above did compare them.
    if (auto e = encode_index_value(*v))
      DADAVID_TRY(txn.put(s.edge_prop_idx, edge_prop_index_key(pair.type, pair.prop, *e, id), {}));
  }
  return {};
}

CoreResult<void> drop_edge_prop_index(const GraphStorage& s, lmdb::Txn& txn,
                                      std::string_view type_name, std::string_view prop_name,
                                      IndexKind kind) {
  ResolvedPair pair = DADAVID_TRY(resolve_pair(s, txn, type_name, prop_name));
  // Also returns here when no definition exists. A pair stored as Required is therefore left
  // untouched by a request to drop Unique, and the call still succeeds.
  if (pair.stored_kind != static_cast<uint8_t>(kind)) return {};
  DADAVID_TRY(txn.del(s.meta, pair.def_key));

  // Collect first: deleting under an open cursor would skip keys.
  std::vector<std::string> keys;
  {
    // Without an encoded value the prefix is just the 8 bytes of type id and property id, which
    // matches every entry of the pair whatever its value.
    std::string prefix = prop_index_prefix(pair.type, pair.prop);
    auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.edge_prop_idx, prefix));
    std::string_view k, v;
    while (DADAVID_TRY(cur.next(k, v))) {
      // Copies the key, because `k` is only a view that the next cursor step replaces.
      keys.emplace_back(k);
    }
  }
  for (const std::string& key : keys) DADAVID_TRY(txn.del(s.edge_prop_idx, key));
  return {};
}

// The check, the definition byte and the back-fill all use the one transaction handed to the
// lambda.
CoreResult<void> create_edge_unique_constraint(const GraphHandle& h, std::string_view type_name,
                                               std::string_view prop_name) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return create_edge_prop_index(h.store(), txn, type_name, prop_name, IndexKind::Unique);
  });
}
// A pair holds one kind byte, so this replaces a Unique definition on the same pair once the
// Required check has passed.
CoreResult<void> create_edge_required_constraint(const GraphHandle& h, std::string_view type_name,
                                                 std::string_view prop_name) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return create_edge_prop_index(h.store(), txn, type_name, prop_name, IndexKind::Required);
  });
}
CoreResult<void> drop_edge_unique_constraint(const GraphHandle& h, std::string_view type_name,
                                             std::string_view prop_name) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return drop_edge_prop_index(h.store(), txn, type_name, prop_name, IndexKind::Unique);
  });
}
CoreResult<void> drop_edge_required_constraint(const GraphHandle& h, std::string_view type_name,
                                               std::string_view prop_name) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return drop_edge_prop_index(h.store(), txn, type_name, prop_name, IndexKind::Required);
  });
}

}  // namespace dadavid::core
