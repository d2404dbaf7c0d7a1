// Equality and range lookups, the entry probe, and the definition listings.
#include "core/index/lookups.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/utf8.h"
#include "core/store/catalog.h"
#include "core/store/reads.h"
#include "core/store/records.h"

namespace dadavid::core {

namespace {

using json::Value;

// Answers equality and range queries on node properties and lists the stored index definitions of
// nodes and edges. A lookup turns names into ids, builds a key prefix and walks `node_prop_idx` in
// key order; text ranges, and equality on values without an encoding, read the label's node
// records instead. Functions ending in `_in` work in the caller's transaction, and the other
// public ones open a read transaction for the length of the call.
constexpr size_t kPairPrefixSize = 8;
// Every entry ends in this many bytes of item id, so the encoded value is what remains between the
// pair prefix and the id.
constexpr size_t kItemIdSize = 8;

// The transaction ends when this returns, so `body` must return owned data and no views into the
// store. Its return type must be a `CoreResult`, because a failure to begin the read is returned
// through that same type.
template <class F>
auto in_read_txn(const GraphStorage& s, F&& body) -> std::invoke_result_t<F, const lmdb::Txn&> {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  return body(txn);
}

// Bytewise over the common length, the shorter first on a common prefix.
int compare_bytes(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The nodes of the label, in label-index order, whose stored value of the
// property passes `keep`; nodes listed without a record are skipped.
template <class Keep>
CoreResult<std::vector<NodeId>> scan_label_filtered(const GraphStorage& s, const lmdb::Txn& txn,
                                                    std::string_view label,
                                                    std::string_view property, Keep&& keep) {
  std::vector<NodeId> out;
  auto ids = DADAVID_TRY(scan_label_idx(s, txn, label));
  for (NodeId id : ids) {
    auto rec = DADAVID_TRY(get_node_record(s, txn, id));
    if (!rec) continue;
    Value props = DADAVID_TRY(decode_props(rec->props));
    // An absent property never reaches `keep`, but a stored null does.
    const Value* v = props.find(property);
    if (v && keep(*v)) out.push_back(id);
  }
  return out;
}

struct PairIds {
  LabelId label = 0;
  PropKeyId prop = 0;
};

// Both ids, or nothing when either name is not in the catalog.
CoreResult<std::optional<PairIds>> resolve_pair(const GraphStorage& s, const lmdb::Txn& txn,
                                                std::string_view label, std::string_view property) {
  // Unlike the write side, this only reads the catalog. An unknown name means there can be no
  // entries, and callers turn that into an empty answer.
  auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
  if (!label_id) return std::optional<PairIds>{};
  auto prop_id = DADAVID_TRY(get_prop_key_id(s, txn, property));
  if (!prop_id) return std::optional<PairIds>{};
  return std::optional<PairIds>{PairIds{*label_id, *prop_id}};
}

// Walks the keys of `node_prop_idx` from `start` while they begin with
// `prefix`, handing each key's encoded value and node id to `visit`, which
// returns false to stop.
template <class Visit>
CoreResult<void> walk_entries(const GraphStorage& s, const lmdb::Txn& txn,
                              const std::string& prefix, const std::string& start, Visit&& visit) {
  auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.node_prop_idx, prefix, start));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    // Without this test the length subtraction below would wrap around on a key too short to hold
    // both the prefix and the id.
    if (k.size() < kPairPrefixSize + kItemIdSize) continue;
    // A number entry, for example, is 33 bytes long: 8 of prefix, 17 of encoding and 8 of node id.
    // The view handed to `visit` lasts only until the cursor moves.
    std::string_view encoded = k.substr(kPairPrefixSize, k.size() - kPairPrefixSize - kItemIdSize);
    if (!visit(encoded, get_be64(ubytes(k) + k.size() - kItemIdSize))) break;
  }
  return {};
}

// The kind of an encoding for range restrictions: false and true are one.
uint8_t range_kind(std::string_view encoded) {
  auto tag = static_cast<uint8_t>(encoded[0]);
  // False (01) and true (02) both map to 01, so a range from false to true counts as one kind.
  // Needs a non-empty encoding.
  return tag == 0x02 ? 0x01 : tag;
}

// Works on raw text and on encodings alike, as both compare bytewise. An absent bound does not
// restrict, and a value equal to a bound passes only if that bound is inclusive.
bool passes_bounds(std::string_view v, const std::optional<std::string>& lower, bool lower_inc,
                   const std::optional<std::string>& upper, bool upper_inc) {
  if (lower) {
    int c = compare_bytes(v, *lower);
    if (c < 0 || (c == 0 && !lower_inc)) return false;
  }
  if (upper) {
    int c = compare_bytes(v, *upper);
    if (c > 0 || (c == 0 && !upper_inc)) return false;
  }
  return true;
}

// Reads the node records, not the index, since strings over 480 bytes have no entry and would be
// missed. The result is in label-index order, not in text order.
CoreResult<std::vector<NodeId>> text_range(const GraphStorage& s, const lmdb::Txn& txn,
                                           std::string_view label, std::string_view property,
                                           const std::optional<IndexScalar>& lower, bool lower_inc,
                                           const std::optional<IndexScalar>& upper,
                                           bool upper_inc) {
  auto text_of = [](const std::optional<IndexScalar>& b) -> std::optional<std::string> {
    if (!b) return std::nullopt;
    // Throws if the bound holds something other than a string; `index_lookup_range` rules that out
    // before calling.
    return std::get<std::string>(*b);
  };
  std::optional<std::string> lo = text_of(lower), hi = text_of(upper);
  return scan_label_filtered(s, txn, label, property, [&](const Value& v) {
    // Values of other kinds never match, even when only one bound is given.
    return v.is_string() && passes_bounds(v.as_string(), lo, lower_inc, hi, upper_inc);
  });
}

// Index mode. Within one restricted kind every encoding has the same length
// (nulls and booleans 1 byte, numbers 17), so key order is value order there
// and the walk can start at the lower bound and stop past the upper one.
CoreResult<std::vector<NodeId>> index_range(const GraphStorage& s, const lmdb::Txn& txn,
                                            LabelId label_id, std::string_view property,
                                            const std::optional<IndexScalar>& lower, bool lower_inc,
                                            const std::optional<IndexScalar>& upper,
                                            bool upper_inc) {
  std::vector<NodeId> out;
  auto prop_id = DADAVID_TRY(get_prop_key_id(s, txn, property));
  if (!prop_id) return out;
  auto encode = [](const std::optional<IndexScalar>& b) -> std::optional<std::string> {
    if (!b) return std::nullopt;
    return encode_index_value(index_scalar_to_value(*b));
  };
  std::optional<std::string> lo = encode(lower), hi = encode(upper);
  // The kind comes from whichever bound is given. With no bounds it stays empty and the walk
  // returns every entry of the pair, nulls and strings included.
  std::optional<uint8_t> kind;
  if (lo) kind = range_kind(*lo);
  if (hi) {
    // Bounds of different kinds, such as true and 5, can have no value between them.
    if (kind && *kind != range_kind(*hi)) return out;
    kind = range_kind(*hi);
  }

  std::string prefix = prop_index_prefix(label_id, *prop_id);
  std::string start = prefix;
  if (lo) {
    // Starts at the first key whose encoding is not below the bound. Entries equal to an exclusive
    // bound are still visited, and `passes_bounds` drops them.
    start += *lo;
  } else if (kind) {
    // With only an upper bound the walk starts at the kind's first tag, so a search for numbers
    // below 10 does not pass through nulls and booleans.
    start.push_back(static_cast<char>(*kind));
  }
  DADAVID_TRY(walk_entries(s, txn, prefix, start, [&](std::string_view v, NodeId id) {
    if (kind) {
      uint8_t k = range_kind(v);
      // Tags ascend in key order, so the first entry of a higher kind ends the walk. For numbers
      // above 5, this is what keeps strings (04) out of the result.
      if (k > *kind) return false;
      if (k < *kind) return true;
    }
    // Only values past the upper bound stop the walk. For 5 <= x < 10, the entry 7 is kept, 10
    // equals the bound and is dropped by `passes_bounds` while the walk goes on, and 10.5 ends it.
    if (hi && compare_bytes(v, *hi) > 0) return false;
    if (passes_bounds(v, lo, lower_inc, hi, upper_inc)) out.push_back(id);
    return true;
  }));
  return out;
}

struct ListingForm {
  std::string_view def_prefix;   // "idx_meta:node:l:" or "idx_meta:edge:t:"
  std::string_view name_prefix;  // "label:" or "type:"
};

// Walks all of `meta` and picks out the keys of one form. Rows come back in `meta` key order, in
// which the ids sort as decimal text, so 10 comes before 9.
CoreResult<std::vector<PropIndexInfo>> list_definitions(const GraphStorage& s, const lmdb::Txn& txn,
                                                        const ListingForm& form) {
  // Collected first: resolving names walks `meta` with cursors of its own.
  struct Raw {
    uint32_t owner, prop;
    uint8_t kind;
  };
  std::vector<Raw> raw;
  {
    lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.meta));
    std::string_view k, v;
    for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
         more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
      // Checked before the prefix filter, so a key that is not valid UTF-8 anywhere in `meta`
      // fails the listing, even if it is no definition.
      if (auto bad = utf8_error(k)) return err(CoreError(lmdb::LmdbError::decoding(*bad)));
      if (k.substr(0, form.def_prefix.size()) != form.def_prefix) continue;
      std::string_view rest = k.substr(form.def_prefix.size());
      size_t sep = rest.find(":p:");
      // Exactly one separator is accepted. From "idx_meta:node:l:7:p:12" the rest is "7:p:12",
      // which gives owner 7 and property 12.
      if (sep == std::string_view::npos || rest.find(":p:", sep + 1) != std::string_view::npos)
        continue;
      auto owner = parse_u32_decimal(rest.substr(0, sep));
      auto prop = parse_u32_decimal(rest.substr(sep + 3));
      // Malformed ids are passed over here, whereas `node_index_defs` and `edge_index_defs` report
      // them as corruption.
      if (!owner || !prop) continue;
      // An empty value is read as kind 0, which is Plain.
      raw.push_back({*owner, *prop, v.empty() ? uint8_t{0} : static_cast<uint8_t>(v[0])});
    }
  }
  std::vector<PropIndexInfo> out;
  for (const Raw& r : raw) {
    auto name = DADAVID_TRY(find_name_by_id(s, txn, form.name_prefix, r.owner));
    auto prop = DADAVID_TRY(get_prop_key_name(s, txn, r.prop));
    // A definition is listed only if both of its ids still resolve to names.
    if (!name || !prop) continue;
    out.push_back({std::move(*name), std::move(*prop), r.kind});
  }
  return out;
}

}  // namespace

// An empty optional means that the value has no encoding and the index cannot answer, so the
// caller has to scan. An empty list is a real answer: no entry matches, or a name is unknown. The
// two must not be confused.
CoreResult<std::optional<std::vector<NodeId>>> index_lookup_eq_in(const GraphStorage& s,
                                                                  const lmdb::Txn& txn,
                                                                  std::string_view label,
                                                                  std::string_view property,
                                                                  const json::Value& value) {
  using Found = std::optional<std::vector<NodeId>>;
  auto e = encode_index_value(value);
  // Tested before the names are resolved, so a value without an encoding reports that even for an
  // unknown label.
  if (!e) return Found{};
  std::vector<NodeId> out;
  auto pair = DADAVID_TRY(resolve_pair(s, txn, label, property));
  if (!pair) return Found{std::move(out)};
  std::string prefix = prop_index_prefix(pair->label, pair->prop, *e);
  // Every match shares the same prefix and encoding, so the ids come out in ascending order, as
  // the big-endian id ends the key.
  DADAVID_TRY(walk_entries(s, txn, prefix, prefix, [&](std::string_view v, NodeId id) {
    // A longer string that merely starts with the same bytes is no match.
    if (v.size() == e->size()) out.push_back(id);
    return true;
  }));
  return Found{std::move(out)};
}

CoreResult<std::vector<NodeId>> index_lookup_eq(const GraphStorage& s, std::string_view label,
                                                std::string_view property,
                                                const IndexScalar& value) {
  Value sought = index_scalar_to_value(value);
  return in_read_txn(s, [&](const lmdb::Txn& txn) -> CoreResult<std::vector<NodeId>> {
    auto found = DADAVID_TRY(index_lookup_eq_in(s, txn, label, property, sought));
    if (found) return std::move(*found);
    // Reached for strings over 480 bytes, which are compared with the stored values directly. It
    // shares the transaction of the index attempt, so both see the same snapshot.
    return scan_label_filtered(s, txn, label, property,
                               [&](const Value& v) { return v == sought; });
  });
}

// Text bounds go to the record scan and all others to the index walk, so result order depends on
// the kind of bound. Without any bound the index walk is used.
CoreResult<std::vector<NodeId>> index_lookup_range(const GraphStorage& s, std::string_view label,
                                                   std::string_view property,
                                                   const std::optional<IndexScalar>& lower,
                                                   bool lower_inclusive,
                                                   const std::optional<IndexScalar>& upper,
                                                   bool upper_inclusive) {
  auto is_text = [](const std::optional<IndexScalar>& b) {
    return b && std::holds_alternative<std::string>(*b);
  };
  return in_read_txn(s, [&](const lmdb::Txn& txn) -> CoreResult<std::vector<NodeId>> {
    auto label_id = DADAVID_TRY(get_label_id(s, txn, label));
    if (!label_id) return std::vector<NodeId>{};
    if (is_text(lower) || is_text(upper)) {
      // One text bound and one of another kind select nothing. Returning here also guarantees
      // `text_range` that each bound it gets is a string.
      bool mixed = (lower && !is_text(lower)) || (upper && !is_text(upper));
      if (mixed) return std::vector<NodeId>{};
      return text_range(s, txn, label, property, lower, lower_inclusive, upper, upper_inclusive);
    }
    return index_range(s, txn, *label_id, property, lower, lower_inclusive, upper, upper_inclusive);
  });
}

// Tells whether any entry exists for the pair, not whether a definition does: an index defined
// over a label without indexed values answers false.
CoreResult<bool> node_prop_index_has_entries(const GraphStorage& s, std::string_view label,
                                             std::string_view property) {
  return in_read_txn(s, [&](const lmdb::Txn& txn) -> CoreResult<bool> {
    auto pair = DADAVID_TRY(resolve_pair(s, txn, label, property));
    if (!pair) return false;
    std::string prefix = prop_index_prefix(pair->label, pair->prop);
    lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.node_prop_idx));
    std::string_view k = prefix, v;
    // Moves to the first key at or after the prefix and overwrites `k` with it. That key may
    // belong to a later pair, hence the prefix comparison at the end.
    auto first = cur.get(MDB_SET_RANGE, k, v);
    // A failing first step answers true: the planner then tries the index,
    // whose own read reports the error.
    if (!first.ok()) return true;
    return *first && k.substr(0, prefix.size()) == prefix;
  });
}

// Lets a caller that already holds a transaction list the definitions in its own snapshot;
// `list_node_prop_indexes` is the form for callers without one.
CoreResult<std::vector<PropIndexInfo>> list_node_prop_indexes_in(const GraphStorage& s,
                                                                 const lmdb::Txn& txn) {
  return list_definitions(s, txn, {"idx_meta:node:l:", kLabelPrefix});
}

CoreResult<std::vector<PropIndexInfo>> list_edge_prop_indexes_in(const GraphStorage& s,
                                                                 const lmdb::Txn& txn) {
  return list_definitions(s, txn, {"idx_meta:edge:t:", kTypePrefix});
}

CoreResult<std::vector<PropIndexInfo>> list_node_prop_indexes(const GraphStorage& s) {
  return in_read_txn(s, [&](const lmdb::Txn& txn) { return list_node_prop_indexes_in(s, txn); });
}

CoreResult<std::vector<PropIndexInfo>> list_edge_prop_indexes(const GraphStorage& s) {
  return in_read_txn(s, [&](const lmdb::Txn& txn) { return list_edge_prop_indexes_in(s, txn); });
}

// Label and type ids are looked up under different catalog prefixes, so an id must go to the
// function of its own kind.
CoreResult<std::optional<std::string>> label_name_by_id(const GraphStorage& s, LabelId id) {
  return in_read_txn(
      s, [&](const lmdb::Txn& txn) { return find_name_by_id(s, txn, kLabelPrefix, id); });
}

CoreResult<std::optional<std::string>> type_name_by_id(const GraphStorage& s, EdgeTypeId id) {
  return in_read_txn(
      s, [&](const lmdb::Txn& txn) { return find_name_by_id(s, txn, kTypePrefix, id); });
}

}  // namespace dadavid::core
