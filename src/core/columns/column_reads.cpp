// The refresh protocol, the direct-read policy and the property reads.
#include "core/columns/column_reads.h"

#include <cstring>
#include <unordered_map>

#include "core/columns/column_build.h"
#include "core/store/reads.h"
#include "json/writer.h"

namespace dadavid::core {

namespace {

using json::Value;

CoreResult<PropertyColumns> full_build(const GraphStorage& s, PropertyColumnsCache::Space space) {
  return space == PropertyColumnsCache::Space::Nodes ? build_node_property_columns(s)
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

bool columns_built(PropertyColumnsCache& cache) {
  if (pinned_columns(cache)) return true;
  std::shared_lock lock(cache.current_lock());
  return cache.current() != nullptr;
}

// This thread's pins: the depth of open scopes and one pinned version per
// cache read in them.
struct PinSet {
  int depth = 0;
  std::vector<std::pair<const PropertyColumnsCache*, std::shared_ptr<PropertyColumns>>> pins;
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

const PropertyColumns* pinned_columns(const PropertyColumnsCache& cache) {
  const PinSet& set = thread_pins();
  if (set.depth == 0) return nullptr;
  for (const auto& [owner, columns] : set.pins)
    if (owner == &cache) return columns.get();
  return nullptr;
}

CoreResult<const PropertyColumns*> pin_current_columns(const GraphStorage& s,
                                                       PropertyColumnsCache& cache) {
  if (const PropertyColumns* pinned = pinned_columns(cache)) return pinned;
  for (;;) {
    {
      std::shared_lock lock(cache.current_lock());
      if (cache.current() && !cache.has_pending()) {
        thread_pins().pins.emplace_back(&cache, cache.current());
        return static_cast<const PropertyColumns*>(cache.current().get());
      }
    }
    std::unique_lock lock(cache.current_lock());
    DADAVID_TRY(refresh_columns_locked(s, cache));
  }
}

CoreResult<void> refresh_columns_locked(const GraphStorage& s, PropertyColumnsCache& cache) {
  PropertyColumnsCache::TakenChanges taken = cache.take_pending();
  if (!cache.current() || taken.invalidate_all) {
    auto built = full_build(s, cache.space());
    if (!built.ok()) {
      cache.mark_refresh_failed();
      return err(std::move(built).error());
    }
    cache.replace_current(std::move(built).value());
    cache.direct_reads().store(0);
    return {};
  }
  auto updated = update(*cache.current_mut(), s, cache.space(), taken.ids);
  if (!updated.ok()) {
    cache.mark_refresh_failed();
    return updated;
  }
  return {};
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

}  // namespace

CoreResult<std::optional<Value>> get_node_property(const GraphStorage& s,
                                                   PropertyColumnsCache& node_cache, uint64_t id,
                                                   std::string_view name) {
  if (column_pin_scope_open()) {
    // Unbuilt columns keep to the direct-read policy below until built.
    const PropertyColumns* pinned = pinned_columns(node_cache);
    if (!pinned && columns_built(node_cache))
      pinned = DADAVID_TRY(pin_current_columns(s, node_cache));
    if (pinned) return read_pinned(*pinned, id, name);
  }
  if (auto hit = read_if_current(node_cache, id, name)) return std::move(*hit);
  if (claim_direct_read(node_cache, 1, false)) {
    lmdb::Txn txn = DADAVID_TRY(begin_read(s));
    auto props = DADAVID_TRY(read_node_props(s, txn, id));
    if (!props) return std::optional<Value>{};
    return std::optional<Value>{property_of(*props, name)};
  }
  return read_through_columns(s, node_cache, id, name);
}

CoreResult<std::optional<Value>> get_edge_property(const GraphStorage& s,
                                                   PropertyColumnsCache& cache, uint64_t id,
                                                   std::string_view name) {
  if (column_pin_scope_open()) {
    const PropertyColumns* pinned = DADAVID_TRY(pin_current_columns(s, cache));
    return read_pinned(*pinned, id, name);
  }
  if (auto hit = read_if_current(cache, id, name)) return std::move(*hit);
  return read_through_columns(s, cache, id, name);
}

CoreResult<std::vector<Value>> gather_node_property(const GraphStorage& s,
                                                    PropertyColumnsCache& node_cache,
                                                    const std::vector<uint64_t>& ids,
                                                    std::string_view name) {
  if (claim_direct_read(node_cache, ids.size(), true)) {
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

CoreResult<DictGather> gather_node_property_dict(const GraphStorage& s,
                                                 PropertyColumnsCache& node_cache,
                                                 const std::vector<uint64_t>& ids,
                                                 std::string_view name) {
  if (claim_direct_read(node_cache, ids.size(), true)) {
    auto loaded = DADAVID_TRY(load_node_props_batch(s, ids));
    std::vector<PropsRecord> found;
    for (size_t i = 0; i < ids.size(); ++i)
      if (loaded[i]) found.push_back({ids[i], std::move(*loaded[i])});
    PropertyColumns temp = build_property_columns(std::move(found), std::string(name));
    return gather_dict_from_columns(temp, ids, name);
  }
  return with_current_columns(s, node_cache, [&](const PropertyColumns& set) {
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
