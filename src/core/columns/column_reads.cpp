// The refresh protocol, the direct-read policy and the property reads.
#include "core/columns/column_reads.h"

#include <cstring>
#include <unordered_map>

#include "core/columns/column_build.h"
#include "core/store/read_snapshot.h"
#include "core/store/reads.h"
#include "json/writer.h"

namespace dadavid::core {

namespace {

using json::Value;

CoreResult<PropertyColumns> full_build(const GraphStorage& s, PropertyColumnsCache& cache) {
  cache.count_full_build();
  return cache.space() == PropertyColumnsCache::Space::Nodes ? build_node_property_columns(s)
                                                             : build_edge_property_columns(s);
}

CoreResult<void> update(PropertyColumns& set, const GraphStorage& s,
                        PropertyColumnsCache::Space space, const std::vector<uint64_t>& ids) {
  return space == PropertyColumnsCache::Space::Nodes ? apply_column_updates(set, s, ids)
                                                     : apply_edge_column_updates(set, s, ids);
}

// A property of a loaded map: null when the map lacks it or is no object.
Value property_of(const Value& props, std::string_view name) {
  const Value* v = props.find(name);
  return v ? *v : Value();
}

// A cell read through the columns: null for a missing column or cell.
Value cell_or_null(const PropertyColumns& set, uint32_t row, std::string_view name) {
  const PropertyColumn* column = set.find_column(name);
  if (!column) return Value();
  return column_value_at(*column, row).value_or(Value());
}

// The single read through the columns, the same for nodes and edges.
CoreResult<std::optional<Value>> read_through_columns(const GraphStorage& s,
                                                      PropertyColumnsCache& cache, uint64_t id,
                                                      std::string_view name) {
  return with_current_columns(s, cache,
                              [&](const PropertyColumns& set) -> CoreResult<std::optional<Value>> {
                                auto row = set.find_row(id);
                                if (!row) return std::optional<Value>{};
                                return std::optional<Value>{cell_or_null(set, *row, name)};
                              });
}

}  // namespace

bool columns_built(PropertyColumnsCache& cache) {
  if (pinned_columns(cache)) return true;
  std::shared_lock lock(cache.current_lock());
  return cache.current() != nullptr;
}

namespace {

// One cache's pin: the version the scope reads, or none when no version
// reflects the thread's read snapshot and the reads go to the records
// through it.
struct Pin {
  const PropertyColumnsCache* owner;
  std::shared_ptr<PropertyColumns> columns;
};

// This thread's pins: the depth of open scopes and one pin per cache read
// in them.
struct PinSet {
  int depth = 0;
  std::vector<Pin> pins;
};

PinSet& thread_pins() {
  thread_local PinSet pins;
  return pins;
}

// The distinctness key of a present cell of a typed (not mixed) column as
// one number: the value, a float's bit pattern, a string's code.
uint64_t scalar_key(const PropertyColumn& column, uint32_t row) {
  if (auto* c = std::get_if<IntColumn>(&column)) return static_cast<uint64_t>(c->values[row]);
  if (auto* c = std::get_if<FloatColumn>(&column)) {
    uint64_t bits;
    std::memcpy(&bits, &c->values[row], 8);
    return bits;
  }
  if (auto* c = std::get_if<BoolColumn>(&column)) return c->cells[row];
  return std::get<StrColumn>(column).codes[row];
}

// The distinctness key of a present cell, by the column's kind.
std::string dict_key(const PropertyColumn& column, uint32_t row) {
  auto raw = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
  if (auto* c = std::get_if<IntColumn>(&column)) return raw(&c->values[row], 8);
  if (auto* c = std::get_if<FloatColumn>(&column)) return raw(&c->values[row], 8);  // bit pattern
  if (auto* c = std::get_if<BoolColumn>(&column)) return raw(&c->cells[row], 1);
  if (auto* c = std::get_if<StrColumn>(&column)) return raw(&c->codes[row], 4);
  return json::to_json(*std::get<MixedColumn>(column).cells[row]);
}

}  // namespace

ColumnPinScope::ColumnPinScope() {
  ++thread_pins().depth;
}

ColumnPinScope::~ColumnPinScope() {
  PinSet& set = thread_pins();
  if (--set.depth == 0) set.pins.clear();
}

bool column_pin_scope_open() {
  return thread_pins().depth > 0;
}

namespace {

Pin* find_pin(const PropertyColumnsCache& cache) {
  PinSet& set = thread_pins();
  if (set.depth == 0) return nullptr;
  for (Pin& pin : set.pins)
    if (pin.owner == &cache) return &pin;
  return nullptr;
}

// The current version once it holds every noted change.
CoreResult<std::shared_ptr<PropertyColumns>> newest_version(const GraphStorage& s,
                                                            PropertyColumnsCache& cache) {
  for (;;) {
    {
      std::shared_lock lock(cache.current_lock());
      if (cache.current() && !cache.has_pending()) return cache.current();
    }
    std::unique_lock lock(cache.current_lock());
    DADAVID_TRY(refresh_columns_locked(s, cache));
  }
}

// The version that reflects the state `snapshot` reads (its own, or one no
// commit in between changed), brought there when the current one is older
// and no newer change is noted; null when none can be (the current one is
// newer, or changes newer than the snapshot are pending).
CoreResult<std::shared_ptr<PropertyColumns>> version_at(const GraphStorage& s,
                                                        PropertyColumnsCache& cache,
                                                        const lmdb::Txn& snapshot) {
  const uint64_t at = snapshot.id();
  {
    std::shared_lock lock(cache.current_lock());
    if (cache.current_serves(at)) return cache.current();
  }
  std::unique_lock lock(cache.current_lock());
  if (cache.current_serves(at)) return cache.current();
  if (DADAVID_TRY(refresh_columns_to(s, cache, snapshot))) return cache.current();
  return std::shared_ptr<PropertyColumns>();
}

// Rebuilds or updates the columns with `taken`, reading through `txn`; on
// failure the cache is marked for a full rebuild. `accounted` is the newest
// transaction the handle accounted for before the changes were taken.
CoreResult<void> apply_taken(const GraphStorage& s, PropertyColumnsCache& cache,
                             const PropertyColumnsCache::TakenChanges& taken, const lmdb::Txn& txn,
                             uint64_t accounted) {
  ReadSnapshotScope reads(txn);
  const uint64_t at = txn.id();
  // A state beyond what the handle accounts for may hold commits of another
  // process, which no noted id covers.
  if (!cache.current() || taken.invalidate_all || at > accounted) {
    auto built = full_build(s, cache);
    if (!built.ok()) {
      cache.mark_refresh_failed();
      return err(std::move(built).error());
    }
    cache.replace_current(std::move(built).value(), at);
    cache.direct_reads().store(0);
    return {};
  }
  auto updated = update(*cache.current_mut(), s, cache.space(), taken.ids);
  if (!updated.ok()) {
    cache.mark_refresh_failed();
    return updated;
  }
  cache.set_current_txn(at);
  return {};
}

}  // namespace

const PropertyColumns* pinned_columns(const PropertyColumnsCache& cache) {
  const Pin* pin = find_pin(cache);
  return pin ? pin->columns.get() : nullptr;
}

CoreResult<const PropertyColumns*> pin_current_columns(const GraphStorage& s,
                                                       PropertyColumnsCache& cache) {
  if (const Pin* pin = find_pin(cache))
    return static_cast<const PropertyColumns*>(pin->columns.get());
  const lmdb::Txn* snapshot = thread_read_snapshot(*s.env);
  std::shared_ptr<PropertyColumns> chosen =
      DADAVID_TRY(snapshot ? version_at(s, cache, *snapshot) : newest_version(s, cache));
  thread_pins().pins.push_back({&cache, chosen});
  return static_cast<const PropertyColumns*>(chosen.get());
}

CoreResult<const PropertyColumns*> pin_columns_for_reader(const GraphStorage& s,
                                                          PropertyColumnsCache& cache) {
  if (const PropertyColumns* pinned = DADAVID_TRY(pin_current_columns(s, cache))) return pinned;
  // No shared version fits the snapshot: a private one, built through it.
  Pin* pin = find_pin(cache);
  pin->columns = std::make_shared<PropertyColumns>(DADAVID_TRY(full_build(s, cache)));
  return static_cast<const PropertyColumns*>(pin->columns.get());
}

CoreResult<void> refresh_columns_locked(const GraphStorage& s, PropertyColumnsCache& cache) {
  const uint64_t accounted = cache.accounted_txn();
  PropertyColumnsCache::TakenChanges taken = cache.take_pending();
  // Begun after the take, so it holds every change taken.
  auto txn = begin_own_read(s);
  if (!txn.ok()) {
    cache.mark_refresh_failed();
    return err(CoreError(txn.error()));
  }
  return apply_taken(s, cache, taken, *txn, accounted);
}

CoreResult<bool> refresh_columns_to(const GraphStorage& s, PropertyColumnsCache& cache,
                                    const lmdb::Txn& txn) {
  if (cache.current() && cache.current_txn() > txn.id()) return false;
  const uint64_t accounted = cache.accounted_txn();
  auto taken = cache.take_pending_upto(txn.id());
  if (!taken) return false;
  DADAVID_TRY(apply_taken(s, cache, *taken, txn, accounted));
  return true;
}

bool claim_direct_read(PropertyColumnsCache& node_cache, size_t k, bool is_gather) {
  if (columns_built(node_cache)) return false;
  if (is_gather && k > kDirectReadMaxIds) return false;
  uint64_t add = k == 0 ? 1 : k;
  uint64_t after = node_cache.direct_reads().fetch_add(add) + add;
  return after < kDirectReadLimit;
}

namespace {

// Built and current columns answer a single read under one shared lock;
// this is the read every row of a filter makes.
std::optional<std::optional<Value>> read_if_current(PropertyColumnsCache& cache, uint64_t id,
                                                    std::string_view name) {
  std::shared_lock lock(cache.current_lock());
  if (!cache.current() || cache.has_pending()) return std::nullopt;
  auto row = cache.current()->find_row(id);
  if (!row) return std::optional<Value>{};
  return std::optional<Value>{cell_or_null(*cache.current(), *row, name)};
}

// A single read from a pinned version.
std::optional<Value> read_pinned(const PropertyColumns& set, uint64_t id, std::string_view name) {
  auto row = set.find_row(id);
  if (!row) return std::nullopt;
  return cell_or_null(set, *row, name);
}

// A single read from the records, through the thread's snapshot when one
// is installed.
CoreResult<std::optional<Value>> read_record_property(const GraphStorage& s,
                                                      PropertyColumnsCache::Space space,
                                                      uint64_t id, std::string_view name) {
  lmdb::Txn txn = DADAVID_TRY(begin_read(s));
  std::optional<Value> props;
  if (space == PropertyColumnsCache::Space::Nodes) {
    props = DADAVID_TRY(read_node_props(s, txn, id));
  } else {
    auto rec = DADAVID_TRY(get_edge_record(s, txn, id));
    if (rec) props = DADAVID_TRY(decode_props(rec->props));
  }
  if (!props) return std::optional<Value>{};
  return std::optional<Value>{property_of(*props, name)};
}

// A single read inside a pin scope: the pinned version, or the records when
// the pin holds none.
CoreResult<std::optional<Value>> read_in_scope(const GraphStorage& s, PropertyColumnsCache& cache,
                                               uint64_t id, std::string_view name) {
  if (const PropertyColumns* pinned = DADAVID_TRY(pin_current_columns(s, cache)))
    return read_pinned(*pinned, id, name);
  return read_record_property(s, cache.space(), id, name);
}

// Whether the properties are read from the records: inside a write
// statement that has written, whose changes no version of the columns
// holds (the records are read through its transaction), or when the open
// pin scope's pin holds no version.
CoreResult<bool> reads_records(const GraphStorage& s, PropertyColumnsCache& cache) {
  if (thread_reads_own_writes(*s.env)) return true;
  if (!column_pin_scope_open()) return false;
  return DADAVID_TRY(pin_current_columns(s, cache)) == nullptr;
}

}  // namespace

CoreResult<std::optional<Value>> get_node_property(const GraphStorage& s,
                                                   PropertyColumnsCache& node_cache, uint64_t id,
                                                   std::string_view name) {
  if (thread_reads_own_writes(*s.env)) return read_record_property(s, node_cache.space(), id, name);
  if (column_pin_scope_open()) {
    // Unbuilt columns keep to the direct-read policy until built.
    if (!columns_built(node_cache) && claim_direct_read(node_cache, 1, false))
      return read_record_property(s, node_cache.space(), id, name);
    return read_in_scope(s, node_cache, id, name);
  }
  if (auto hit = read_if_current(node_cache, id, name)) return std::move(*hit);
  if (claim_direct_read(node_cache, 1, false))
    return read_record_property(s, node_cache.space(), id, name);
  return read_through_columns(s, node_cache, id, name);
}

CoreResult<std::optional<Value>> get_edge_property(const GraphStorage& s,
                                                   PropertyColumnsCache& cache, uint64_t id,
                                                   std::string_view name) {
  if (thread_reads_own_writes(*s.env)) return read_record_property(s, cache.space(), id, name);
  if (column_pin_scope_open()) return read_in_scope(s, cache, id, name);
  if (auto hit = read_if_current(cache, id, name)) return std::move(*hit);
  return read_through_columns(s, cache, id, name);
}

CoreResult<std::vector<Value>> gather_node_property(const GraphStorage& s,
                                                    PropertyColumnsCache& node_cache,
                                                    const std::vector<uint64_t>& ids,
                                                    std::string_view name) {
  if (claim_direct_read(node_cache, ids.size(), true) ||
      DADAVID_TRY(reads_records(s, node_cache))) {
    auto loaded = DADAVID_TRY(load_node_props_batch(s, ids));
    std::vector<Value> out;
    out.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!loaded[i]) return err(CoreError::node_not_found(ids[i]));
      out.push_back(property_of(*loaded[i], name));
    }
    return out;
  }
  return with_current_columns(
      s, node_cache, [&](const PropertyColumns& set) -> CoreResult<std::vector<Value>> {
        std::vector<Value> out;
        out.reserve(ids.size());
        const PropertyColumn* column = set.find_column(name);
        for (uint64_t id : ids) {
          auto row = set.find_row(id);
          if (!row) return err(CoreError::node_not_found(id));
          out.push_back(column ? column_value_at(*column, *row).value_or(Value()) : Value());
        }
        return out;
      });
}

CoreResult<std::optional<PropertyColumns>> records_for_gather(const GraphStorage& s,
                                                              PropertyColumnsCache& node_cache,
                                                              const std::vector<uint64_t>& ids,
                                                              std::string_view name) {
  if (!claim_direct_read(node_cache, ids.size(), true) &&
      !DADAVID_TRY(reads_records(s, node_cache)))
    return std::optional<PropertyColumns>();
  auto loaded = DADAVID_TRY(load_node_props_batch(s, ids));
  std::vector<PropsRecord> found;
  for (size_t i = 0; i < ids.size(); ++i)
    if (loaded[i]) found.push_back({ids[i], std::move(*loaded[i])});
  return std::optional<PropertyColumns>(
      build_property_columns(std::move(found), std::string(name)));
}

CoreResult<DictGather> gather_node_property_dict(const GraphStorage& s,
                                                 PropertyColumnsCache& node_cache,
                                                 const std::vector<uint64_t>& ids,
                                                 std::string_view name) {
  return with_gather_columns(s, node_cache, ids, name, [&](const PropertyColumns& set) {
    return gather_dict_from_columns(set, ids, name);
  });
}

CoreResult<DictGather> gather_dict_from_columns(const PropertyColumns& set,
                                                const std::vector<uint64_t>& ids,
                                                std::string_view name) {
  DictGather out;
  if (ids.empty()) return out;
  std::vector<uint32_t> rows;
  rows.reserve(ids.size());
  for (uint64_t id : ids) {
    auto row = set.find_row(id);
    if (!row) return err(CoreError::node_not_found(id));
    rows.push_back(*row);
  }
  const PropertyColumn* column = set.find_column(name);
  if (!column) {
    out.values.push_back(Value());
    out.codes.assign(ids.size(), 0);
    return out;
  }
  std::optional<uint32_t> null_code;
  out.codes.reserve(ids.size());
  // Codes in order of first appearance, by the cell's distinctness key:
  // `code_for(row, fresh)` finds or assigns the code of a present cell.
  auto assign = [&](auto&& code_for) {
    for (uint32_t row : rows) {
      if (!column_cell_present(*column, row)) {
        if (!null_code) {
          null_code = static_cast<uint32_t>(out.values.size());
          out.values.push_back(Value());
        }
        out.codes.push_back(*null_code);
        continue;
      }
      const uint32_t next = static_cast<uint32_t>(out.values.size());
      const uint32_t code = code_for(row, next);
      if (code == next) out.values.push_back(*column_value_at(*column, row));
      out.codes.push_back(code);
    }
  };
  if (const auto* str = std::get_if<StrColumn>(column);
      str && str->dictionary.size() <= 4 * rows.size() + 64) {
    // The column's own codes already tell strings apart: a table by code.
    std::vector<uint32_t> code_of(str->dictionary.size(), UINT32_MAX);
    assign([&](uint32_t row, uint32_t next) {
      uint32_t& code = code_of[str->codes[row]];
      if (code == UINT32_MAX) code = next;
      return code;
    });
  } else if (!std::holds_alternative<MixedColumn>(*column)) {
    std::unordered_map<uint64_t, uint32_t> code_of;
    assign([&](uint32_t row, uint32_t next) {
      return code_of.try_emplace(scalar_key(*column, row), next).first->second;
    });
  } else {
    std::unordered_map<std::string, uint32_t> code_of;
    assign([&](uint32_t row, uint32_t next) {
      return code_of.try_emplace(dict_key(*column, row), next).first->second;
    });
  }
  return out;
}

CoreResult<std::optional<Value>> get_node_property(const GraphHandle& h, uint64_t id,
                                                   std::string_view name) {
  return get_node_property(*h.storage, *h.node_columns, id, name);
}

CoreResult<std::vector<Value>> gather_node_property(const GraphHandle& h,
                                                    const std::vector<uint64_t>& ids,
                                                    std::string_view name) {
  return gather_node_property(*h.storage, *h.node_columns, ids, name);
}

CoreResult<DictGather> gather_node_property_dict(const GraphHandle& h,
                                                 const std::vector<uint64_t>& ids,
                                                 std::string_view name) {
  return gather_node_property_dict(*h.storage, *h.node_columns, ids, name);
}

}  // namespace dadavid::core
