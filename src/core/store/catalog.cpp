// Catalog lookups, id allocation and counts.
#include "core/store/catalog.h"

#include <charconv>

#include "base/bytes.h"
#include "base/utf8.h"

namespace dadavid::core {

namespace {

// Maps the names of labels, relationship types and property keys to 32-bit ids in the `meta`
// database, and keeps the id counters and per-id counts beside them. One set of helpers serves the
// three kinds, told apart by a `NameKind` with its key prefix and counter. Creating a name checks
// its length, looks it up, and only then draws an id and writes the entry, within the caller's
// write transaction. Ids and counters are stored big-endian at a fixed width, and the direct
// readers report another width as corruption.
struct NameKind {
  std::string_view prefix;
  std::string_view counter;
  std::string_view corrupt_text;
  std::string_view what;  // for the too-long refusal
};

constexpr NameKind kLabel{kLabelPrefix, kNextLabelId, "label id must be 4 bytes", "label"};
constexpr NameKind kType{kTypePrefix, kNextTypeId, "type id must be 4 bytes", "relationship type"};
constexpr NameKind kPropKey{kPropKeyPrefix, kNextPropKeyId, "prop key id must be 4 bytes",
                            "property key"};

// A name lives in a `meta` key behind its prefix, and LMDB refuses keys
// longer than its limit; a longer name can be neither stored nor found.
size_t max_name_bytes(const GraphStorage& s, const NameKind& kind) {
  // With a key limit of 511 bytes and a prefix of 6, for example, a name may have 505. The
  // subtraction is unsigned, so a prefix must stay shorter than the limit.
  return s.env->max_key_size() - kind.prefix.size();
}

// The start of a long name, cut at a character boundary, for messages.
std::string name_excerpt(std::string_view name) {
  constexpr size_t kShown = 32;
  if (name.size() <= kShown) return std::string(name);
  // Steps back over UTF-8 continuation bytes (10xxxxxx). If a three-byte character fills bytes 31
  // to 33, byte 32 is a continuation, so the cut moves to 31 and the character is left out whole.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "...";
}

// Used before anything is written, so the caller gets a message naming the limit instead of LMDB's
// refusal of the key. Lookups do not call it: there an overlong name is simply absent.
CoreResult<void> check_name_fits(const GraphStorage& s, const NameKind& kind,
                                 std::string_view name) {
  const size_t limit = max_name_bytes(s, kind);
  if (name.size() <= limit) return {};
  return err(CoreError::invalid_argument(std::string(kind.what) + " \"" + name_excerpt(name) +
                                         "\" is " + std::to_string(name.size()) +
                                         " bytes long; a " + std::string(kind.what) +
                                         " may have at most " + std::to_string(limit) + " bytes"));
}

std::string cat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

std::string be32_bytes(uint32_t v) {
  std::string s(4, '\0');
  put_be32(reinterpret_cast<unsigned char*>(s.data()), v);
  return s;
}

std::string be64_bytes(uint64_t v) {
  std::string s(8, '\0');
  put_be64(reinterpret_cast<unsigned char*>(s.data()), v);
  return s;
}

CoreResult<std::optional<uint32_t>> get_id(const GraphStorage& s, const Txn& txn,
                                           const NameKind& kind, std::string_view name) {
  if (name.size() > max_name_bytes(s, kind)) return std::optional<uint32_t>{};  // never stored
  auto v = DADAVID_TRY(txn.get(s.meta, cat(kind.prefix, name)));
  if (!v) return std::optional<uint32_t>{};
  // A value of another width is an error, not an absent name: taken as absent, it would make
  // `get_or_create_id` assign a second id and overwrite the entry.
  if (v->size() != 4) return err(CoreError::corrupt(std::string(kind.corrupt_text)));
  return std::optional<uint32_t>{get_be32(ubytes(*v))};
}

CoreResult<uint32_t> get_or_create_id(const GraphStorage& s, Txn& txn, const NameKind& kind,
                                      std::string_view name) {
  DADAVID_TRY(check_name_fits(s, kind, name));
  // LMDB admits one write transaction at a time, so no other writer can add the name between this
  // lookup and the put below.
  auto existing = DADAVID_TRY(get_id(s, txn, kind, name));
  if (existing) return *existing;
  // A counter not yet stored reads as 0, so the first name of a kind gets id 0 and leaves the
  // counter at 1.
  uint64_t n = DADAVID_TRY(allocate_id(s, txn, kind.counter));
  // Ids are the counter's low 32 bits. Past 2^32 names that would repeat an
  // id and silently merge two names, so such an allocation is refused.
  if (n > UINT32_MAX)
    return err(CoreError::invalid_argument("too many names: the 32-bit id space of " +
                                           std::string(kind.counter) + " is exhausted"));
  auto id = static_cast<uint32_t>(n);
  DADAVID_TRY(txn.put(s.meta, cat(kind.prefix, name), be32_bytes(id)));
  // The kind is recognised by address, so it has to be passed by reference to the constant itself;
  // a copy would skip this entry. It is the reverse mapping that `get_prop_key_name` reads. Labels
  // and types get none here, and finding their names from an id takes the scan in
  // `find_name_by_id`.
  if (&kind == &kPropKey) DADAVID_TRY(txn.put(s.meta, "prop_key_name:" + std::to_string(id), name));
  return id;
}

// The id is written in decimal: prefix "stats:l:" and id 12 give "stats:l:12". Reads and updates
// must build the key alike, or they would count under different keys.
std::string count_key(std::string_view prefix, uint32_t id) {
  return cat(prefix, std::to_string(id));
}

CoreResult<void> add_count(const GraphStorage& s, Txn& txn, const std::string& key, int64_t delta) {
  uint64_t stored = DADAVID_TRY(read_u64_meta(s, txn, key, "counter must be 8 bytes"));
  // Two's-complement wrap, then clamp at zero: a count never goes negative.
  auto sum = static_cast<int64_t>(stored + static_cast<uint64_t>(delta));
  // With 3 stored, a delta of -1 gives 2, while -5 gives -2 and is stored as 0. The key stays in
  // place at zero.
  uint64_t next = sum > 0 ? static_cast<uint64_t>(sum) : 0;
  return put_u64_meta(s, txn, key, next);
}

}  // namespace

CoreResult<uint64_t> read_u64_meta(const GraphStorage& s, const Txn& txn, std::string_view key,
                                   std::string_view corrupt_text) {
  auto v = DADAVID_TRY(txn.get(s.meta, key));
  // Absence means zero, so counters and counts need no setup before their first use.
  if (!v) return uint64_t{0};
  if (v->size() != 8) return err(CoreError::corrupt(std::string(corrupt_text)));
  return get_be64(ubytes(*v));
}

CoreResult<void> put_u64_meta(const GraphStorage& s, Txn& txn, std::string_view key,
                              uint64_t value) {
  DADAVID_TRY(txn.put(s.meta, key, be64_bytes(value)));
  return {};
}

// Returns the value before the increment: with 5 stored, the caller gets 5 and 6 remains. The
// increment belongs to the transaction, so an abort takes it back. Do not mix this with a loaded
// `BatchCounter` on the same key: that counter would not see the change, and its flush would
// overwrite it.
CoreResult<uint64_t> allocate_id(const GraphStorage& s, Txn& txn, std::string_view counter_key) {
  uint64_t current = DADAVID_TRY(read_u64_meta(s, txn, counter_key, "counter must be 8 bytes"));
  DADAVID_TRY(put_u64_meta(s, txn, counter_key, current + 1));
  return current;
}

CoreResult<LabelId> get_or_create_label_id(const GraphStorage& s, Txn& txn, std::string_view name) {
  return get_or_create_id(s, txn, kLabel, name);
}
CoreResult<EdgeTypeId> get_or_create_type_id(const GraphStorage& s, Txn& txn,
                                             std::string_view name) {
  return get_or_create_id(s, txn, kType, name);
}
CoreResult<PropKeyId> get_or_create_prop_key_id(const GraphStorage& s, Txn& txn,
                                                std::string_view name) {
  return get_or_create_id(s, txn, kPropKey, name);
}

CoreResult<std::optional<LabelId>> get_label_id(const GraphStorage& s, const Txn& txn,
                                                std::string_view name) {
  return get_id(s, txn, kLabel, name);
}
CoreResult<std::optional<EdgeTypeId>> get_type_id(const GraphStorage& s, const Txn& txn,
                                                  std::string_view name) {
  return get_id(s, txn, kType, name);
}
CoreResult<std::optional<PropKeyId>> get_prop_key_id(const GraphStorage& s, const Txn& txn,
                                                     std::string_view name) {
  return get_id(s, txn, kPropKey, name);
}

CoreResult<std::optional<std::string>> get_prop_key_name(const GraphStorage& s, const Txn& txn,
                                                         PropKeyId id) {
  auto v = DADAVID_TRY(txn.get(s.meta, "prop_key_name:" + std::to_string(id)));
  if (!v) return std::optional<std::string>{};
  if (!is_valid_utf8(*v)) return err(CoreError::corrupt("invalid prop key name utf8"));
  return std::optional<std::string>{std::string(*v)};
}

CoreResult<std::optional<std::string>> find_name_by_id(const GraphStorage& s, const Txn& txn,
                                                       std::string_view prefix, uint32_t id) {
  // Nothing indexes these ids by number, so the scan walks `meta` from its first key until a
  // match, and through all of it when there is none.
  lmdb::Cursor cur = DADAVID_TRY(lmdb::Cursor::open(txn, s.meta));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(cur.get(MDB_FIRST, k, v)); more;
       more = DADAVID_TRY(cur.get(MDB_NEXT, k, v))) {
    // Checked before the prefix, so an invalid key of any kind met ahead of the match fails the
    // lookup.
    if (auto bad = utf8_error(k)) return err(CoreError(lmdb::LmdbError::decoding(*bad)));
    // The width test comes before the decode, which reads 4 bytes, and also passes over 8-byte
    // counters whose keys happen to share the prefix.
    if (k.size() >= prefix.size() && k.substr(0, prefix.size()) == prefix && v.size() == 4 &&
        get_be32(ubytes(v)) == id)
      return std::optional<std::string>{std::string(k.substr(prefix.size()))};
  }
  return std::optional<std::string>{};
}

// Reads what `meta` holds now; changes still kept in a `BatchCounts` show up only after its flush.
CoreResult<uint64_t> read_label_count(const GraphStorage& s, const Txn& txn, LabelId id) {
  return read_u64_meta(s, txn, count_key("stats:l:", id), "counter must be 8 bytes");
}
CoreResult<uint64_t> read_type_count(const GraphStorage& s, const Txn& txn, EdgeTypeId id) {
  return read_u64_meta(s, txn, count_key("stats:t:", id), "counter must be 8 bytes");
}
CoreResult<void> add_label_count(const GraphStorage& s, Txn& txn, LabelId id, int64_t delta) {
  return add_count(s, txn, count_key("stats:l:", id), delta);
}
CoreResult<void> add_type_count(const GraphStorage& s, Txn& txn, EdgeTypeId id, int64_t delta) {
  return add_count(s, txn, count_key("stats:t:", id), delta);
}

// Checks the top-level keys only and creates no ids, so it needs no transaction. A value that is
// not an object has no keys to refuse and passes.
CoreResult<void> check_node_prop_keys(const GraphStorage& s, const json::Value& props) {
  if (!props.is_object()) return {};
  for (const json::Member& m : props.as_object()) DADAVID_TRY(check_name_fits(s, kPropKey, m.key));
  return {};
}

std::optional<uint32_t> parse_u32_decimal(std::string_view text) {
  // `from_chars` accepts no plus sign, so one is dropped here: "+7" gives 7, while "++7" and "+"
  // give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used: "12a" stops at the letter and is refused, as is "4294967296",
  // which is out of range for 32 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace dadavid::core
