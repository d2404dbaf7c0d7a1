// Creating, dropping, testing and listing full-text indexes; the postings
// and document-length readers.
#include "core/fts/fts_index.h"

#include "base/bytes.h"
#include "base/cancel.h"
#include "core/fts/fts_store.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "core/store/write_frame.h"
#include "text/tokenizer.h"

namespace dadavid::core {

namespace {

// Manages full-text indexes, each identified by a label id and a property key id. The definition
// and two statistics live in `meta`; postings and document lengths live in two tables whose keys
// for one index share an 8-byte prefix, the two ids in big-endian form. Creating an index first
// indexes the nodes already stored and then writes the definition and statistics; dropping removes
// all of these. Readers resolve names without creating ids and answer an unknown name with an
// empty or false result. Functions that take a transaction work inside the caller's, the others
// open their own.
std::string id_prefix(LabelId label, PropKeyId prop) {
  std::string p;
  append_be32(p, label);
  append_be32(p, prop);
  return p;
}

struct PairIds {
  LabelId label;
  PropKeyId prop;
};

// Both ids without creating them; none when either name is unknown.
CoreResult<std::optional<PairIds>> lookup_pair(const GraphStorage& s, const lmdb::Txn& txn,
                                               std::string_view label, std::string_view property) {
  auto l = DADAVID_TRY(get_label_id(s, txn, label));
  if (!l) return std::optional<PairIds>{};
  auto p = DADAVID_TRY(get_prop_key_id(s, txn, property));
  if (!p) return std::optional<PairIds>{};
  return std::optional<PairIds>{PairIds{*l, *p}};
}

// Indexes every stored node of the label under the new index and returns
// the statistics it then has.
struct BackFill {
  uint64_t n = 0;
  uint64_t sum_dl = 0;
};

CoreResult<BackFill> back_fill(const GraphStorage& s, lmdb::Txn& txn, std::string_view label,
                               LabelId l, PropKeyId p, std::string_view property,
                               text::Language language) {
  BackFill stats;
  auto nodes = DADAVID_TRY(scan_label_idx(s, txn, label));
  size_t done = 0;
  for (NodeId node : nodes) {
    // A label of many nodes takes long: a stop is asked for on the way.
    if (++done % 1024 == 0 && cancel_requested())
      return err(CoreError::invalid_argument(std::string(kCancelledMessage)));
    auto props = DADAVID_TRY(read_node_props(s, txn, node));
    // A node listed under the label but without a record fails the whole creation instead of being
    // passed over.
    if (!props) return err(CoreError::node_not_found(node));
    const json::Value* v = props->is_object() ? props->find(property) : nullptr;
    // Only string values are indexed. A node without the property, or with a number or list there,
    // is skipped and does not count in the statistics.
    if (!v || !v->is_string()) continue;
    uint32_t dl = DADAVID_TRY(put_fts_document(s, txn, l, p, node, v->as_string(), language));
    // A document of length zero stays out of the count, so `n` covers only documents that add to
    // the sum: lengths 3, 0 and 5 give n = 2 and sum_dl = 8.
    if (dl == 0) continue;
    stats.n += 1;
    stats.sum_dl += dl;
  }
  return stats;
}

// Deletes every key of `db` under the 8-byte prefix. The keys are gathered
// first: deleting under the walking cursor would move it.
CoreResult<void> delete_prefix(const lmdb::Txn& read_view, lmdb::Txn& txn, lmdb::Dbi db,
                               const std::string& prefix) {
  std::vector<std::string> keys;
  {
    // The inner block ends the cursor's life before the first delete below.
    auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(read_view, db, prefix));
    std::string_view k, v;
    while (DADAVID_TRY(cur.next(k, v))) {
      // The walk yields a key once per duplicate value, and those come one after another, so
      // comparing with the last key kept is enough to list each key once. The key is copied
      // because the view points into memory that LMDB owns.
      if (keys.empty() || keys.back() != k) keys.emplace_back(k);
    }
  }
  for (const std::string& k : keys) DADAVID_TRY(txn.del(db, k));
  return {};
}

}  // namespace

CoreResult<void> create_fts_index_in(const GraphStorage& s, lmdb::Txn& txn, std::string_view label,
                                     std::string_view property, text::Language language) {
  LabelId l = DADAVID_TRY(get_or_create_label_id(s, txn, label));
  PropKeyId p = DADAVID_TRY(get_or_create_prop_key_id(s, txn, property));
  // An existing index is left as it is, even when `language` differs from the stored one. Changing
  // the language takes a drop and a new create.
  if (DADAVID_TRY(fts_index_defined_ids(s, txn, l, p))) return {};
  BackFill stats = DADAVID_TRY(back_fill(s, txn, label, l, p, property, language));
  // The language is stored as a single byte, the value that `list_fts_indexes_in` later hands to
  // `language_from_stored`.
  std::string lang(1, static_cast<char>(language));
  DADAVID_TRY(txn.put(s.meta, fts_meta_key(l, p), lang));
  DADAVID_TRY(put_u64_meta(s, txn, fts_stats_key(l, p), stats.n));
  return put_u64_meta(s, txn, fts_stats_sum_dl_key(l, p), stats.sum_dl);
}

CoreResult<void> create_fts_index(const GraphHandle& h, std::string_view label,
                                  std::string_view property, text::Language language) {
  return run_write(h, [&](lmdb::Txn& txn) {
    return create_fts_index_in(*h.storage, txn, label, property, language);
  });
}

CoreResult<void> drop_fts_index(const GraphHandle& h, std::string_view label,
                                std::string_view property) {
  const GraphStorage& s = *h.storage;
  return run_write(h, [&](lmdb::Txn& txn) -> CoreResult<void> {
    LabelId l = DADAVID_TRY(get_or_create_label_id(s, txn, label));
    PropKeyId p = DADAVID_TRY(get_or_create_prop_key_id(s, txn, property));
    // Dropping an index that is not defined succeeds and removes nothing.
    if (!DADAVID_TRY(fts_index_defined_ids(s, txn, l, p))) return {};
    DADAVID_TRY(txn.del(s.meta, fts_meta_key(l, p)));
    DADAVID_TRY(txn.del(s.meta, fts_stats_key(l, p)));
    DADAVID_TRY(txn.del(s.meta, fts_stats_sum_dl_key(l, p)));
    std::string prefix = id_prefix(l, p);
    // The write transaction is also the read view, so the walk sees the state this transaction has
    // made so far, not an older one.
    DADAVID_TRY(delete_prefix(txn, txn, s.fts_postings, prefix));
    return delete_prefix(txn, txn, s.fts_docs, prefix);
  });
}

CoreResult<bool> fts_index_defined_ids(const GraphStorage& s, const lmdb::Txn& txn, LabelId label,
                                       PropKeyId prop) {
  // The definition key alone decides; neither its value nor the statistics are looked at.
  auto v = DADAVID_TRY(txn.get(s.meta, fts_meta_key(label, prop)));
  return v.has_value();
}

CoreResult<bool> fts_index_defined(const GraphStorage& s, const lmdb::Txn& txn,
                                   std::string_view label, std::string_view property) {
  auto ids = DADAVID_TRY(lookup_pair(s, txn, label, property));
  if (!ids) return false;
  return fts_index_defined_ids(s, txn, ids->label, ids->prop);
}

CoreResult<bool> has_fts_index(const GraphStorage& s, std::string_view label,
                               std::string_view property) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return fts_index_defined(s, txn, label, property);
}

CoreResult<std::vector<TextIndexDef>> list_fts_indexes(const GraphStorage& s) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return list_fts_indexes_in(s, txn);
}

CoreResult<std::vector<TextIndexDef>> list_fts_indexes_in(const GraphStorage& s,
                                                          const lmdb::Txn& txn) {
  std::vector<TextIndexDef> defs;
  auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.meta, std::string(kFtsMetaPrefix)));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    auto pieces = split_fts_meta_key(k.substr(kFtsMetaPrefix.size()));
    // The rest of the key must be exactly two decimal ids, label then property. Keys of another
    // shape are passed over without an error.
    if (pieces.size() != 2) continue;
    auto l = parse_u32_decimal(pieces[0]);
    auto p = parse_u32_decimal(pieces[1]);
    if (!l || !p) continue;
    text::Language lang = text::language_from_stored(v);
    auto label = DADAVID_TRY(find_name_by_id(s, txn, "label:", *l));
    auto prop = DADAVID_TRY(find_name_by_id(s, txn, "prop_key:", *p));
    // An id whose name cannot be found leaves its index out of the list instead of failing the
    // call.
    if (!label || !prop) continue;
    defs.push_back({std::move(*label), std::move(*prop), lang});
  }
  return defs;
}

CoreResult<std::vector<Posting>> read_fts_postings(const GraphStorage& s, std::string_view label,
                                                   std::string_view property,
                                                   std::string_view term) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  std::vector<Posting> postings;
  auto ids = DADAVID_TRY(lookup_pair(s, txn, label, property));
  if (!ids) return postings;
  std::string key = fts_postings_key(ids->label, ids->prop, term);
  auto cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.fts_postings));
  std::string_view k = key, v;
  // MDB_SET_KEY needs an exact match, so a term that was never indexed gives an empty list and not
  // the postings of the next term.
  if (!DADAVID_TRY(cur.get(MDB_SET_KEY, k, v))) return postings;
  do {
    // Checked before decoding, which reads 8 bytes and then 4, both big-endian. One bad value
    // fails the whole read.
    if (v.size() != 12) return err(CoreError::corrupt("fts posting value must be 12 bytes"));
    const auto* b = ubytes(v);
    postings.emplace_back(get_be64(b), get_be32(b + 8));
  } while (DADAVID_TRY(cur.get(MDB_NEXT_DUP, k, v)));
  return postings;
}

namespace {

CoreResult<std::optional<uint32_t>> doc_len_in(const GraphStorage& s, const lmdb::Txn& txn,
                                               const PairIds& ids, NodeId node) {
  auto v = DADAVID_TRY(txn.get(s.fts_docs, fts_doc_key(ids.label, ids.prop, node)));
  // No entry means the node has no length in this index, which is not an error; an entry of the
  // wrong size is.
  if (!v) return std::optional<uint32_t>{};
  if (v->size() != 4) return err(CoreError::corrupt("fts doc val must be 4 bytes"));
  return std::optional<uint32_t>{get_be32(ubytes(*v))};
}

}  // namespace

CoreResult<std::optional<uint32_t>> read_fts_doc_len(const GraphStorage& s, std::string_view label,
                                                     std::string_view property, NodeId node) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  auto ids = DADAVID_TRY(lookup_pair(s, txn, label, property));
  if (!ids) return std::optional<uint32_t>{};
  return doc_len_in(s, txn, *ids, node);
}

// Returns pairs because the result may be shorter than `nodes`: a node without a stored length is
// left out. `nodes` must be ascending, since the cursor never goes back and a smaller id after a
// larger one would be missed.
CoreResult<std::vector<std::pair<NodeId, uint32_t>>> read_fts_doc_lens(
    const GraphStorage& s, std::string_view label, std::string_view property,
    const std::vector<NodeId>& nodes) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  std::vector<std::pair<NodeId, uint32_t>> lens;
  auto ids = DADAVID_TRY(lookup_pair(s, txn, label, property));
  if (!ids || nodes.empty()) return lens;
  lens.reserve(nodes.size());
  // The nodes come sorted and a common term's documents lie close together
  // in the table, so one cursor walks forward: a few steps reach the next
  // wanted key more cheaply than a search from the root for each.
  constexpr int kStepsBeforeSeek = 8;
  // Node 0 only completes the key; the first 8 bytes, label and property, are the same for every
  // node of the index.
  const std::string prefix = fts_doc_key(ids->label, ids->prop, 0).substr(0, 8);
  auto cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.fts_docs));
  std::string_view k, v;
  bool positioned = false;
  bool more = true;
  auto node_of = [&](std::string_view key) { return get_be64(ubytes(key.substr(8))); };
  // The size test also guards `node_of`, which reads the 8 bytes after the prefix, so this has to
  // be asked first wherever both are used.
  auto in_index = [&](std::string_view key) {
    return key.size() == 16 && key.substr(0, 8) == prefix;
  };
  for (NodeId node : nodes) {
    if (!more) break;
    int steps = 0;
    // With lengths stored for nodes 1 to 1000 and 5, 7 and 900 wanted, the first is found by a
    // seek and 7 by two steps. For 900, eight steps only reach 15, so the seek below takes over.
    while (positioned && in_index(k) && node_of(k) < node && steps < kStepsBeforeSeek) {
      more = DADAVID_TRY(cur.get(MDB_NEXT, k, v));
      if (!more) break;
      ++steps;
    }
    if (!more) break;
    if (!positioned || !in_index(k) || node_of(k) < node) {
      std::string target = fts_doc_key(ids->label, ids->prop, node);
      // `k` views `target` only for the call, which points it at the key found; `target` is gone
      // after this block.
      k = target;
      more = DADAVID_TRY(cur.get(MDB_SET_RANGE, k, v));
      positioned = true;
      if (!more) break;
    }
    if (!in_index(k)) break;  // past the index: no later node has a length
    // The cursor already stands on a later node, so this one has no length. It stays there, as
    // that entry may be the next one wanted.
    if (node_of(k) != node) continue;
    if (v.size() != 4) return err(CoreError::corrupt("fts doc val must be 4 bytes"));
    lens.emplace_back(node, get_be32(ubytes(v)));
  }
  return lens;
}

}  // namespace dadavid::core
