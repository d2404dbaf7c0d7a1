// The name catalog in `meta`: label, relationship-type and property-key names
// mapped to 32-bit ids, the five id counters, and the per-label and per-type
// counts. Every operation runs in the caller's transaction.
//
// Keys (UTF-8 text, decimal ids without sign or leading zeros):
//   "label:" name, "type:" name, "prop_key:" name  -> 4-byte big-endian id
//   "prop_key_name:" id                            -> the name (reverse entry)
//   "next_node_id", "next_edge_id", "next_label_id",
//   "next_type_id", "next_prop_key_id"             -> 8-byte big-endian counter
//   "stats:l:" label id, "stats:t:" type id        -> 8-byte big-endian count
//
// A name is part of a key, so its length is bounded by LMDB's key limit
// (511 bytes) less its prefix: 505 bytes for a label, 506 for a type, 502
// for a property key. Creating a longer name fails with the invalid-argument
// kind naming it and the limit; looking one up finds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "json/value.h"

namespace dadavid::core {

inline constexpr std::string_view kNextNodeId = "next_node_id";
inline constexpr std::string_view kNextEdgeId = "next_edge_id";
inline constexpr std::string_view kNextLabelId = "next_label_id";
inline constexpr std::string_view kNextTypeId = "next_type_id";
inline constexpr std::string_view kNextPropKeyId = "next_prop_key_id";

inline constexpr std::string_view kLabelPrefix = "label:";
inline constexpr std::string_view kTypePrefix = "type:";
inline constexpr std::string_view kPropKeyPrefix = "prop_key:";

using lmdb::Txn;

CoreResult<uint64_t> allocate_id(const GraphStorage& s, Txn& txn, std::string_view counter_key);

CoreResult<LabelId> get_or_create_label_id(const GraphStorage& s, Txn& txn, std::string_view name);
CoreResult<EdgeTypeId> get_or_create_type_id(const GraphStorage& s, Txn& txn,
                                             std::string_view name);
CoreResult<PropKeyId> get_or_create_prop_key_id(const GraphStorage& s, Txn& txn,
                                                std::string_view name);

CoreResult<std::optional<LabelId>> get_label_id(const GraphStorage& s, const Txn& txn,
                                                std::string_view name);
CoreResult<std::optional<EdgeTypeId>> get_type_id(const GraphStorage& s, const Txn& txn,
                                                  std::string_view name);
CoreResult<std::optional<PropKeyId>> get_prop_key_id(const GraphStorage& s, const Txn& txn,
                                                     std::string_view name);
CoreResult<std::optional<std::string>> get_prop_key_name(const GraphStorage& s, const Txn& txn,
                                                         PropKeyId id);

// The name whose catalog entry under `prefix` ("label:", "type:",
// "prop_key:") holds `id`; a walk over all of `meta`.
CoreResult<std::optional<std::string>> find_name_by_id(const GraphStorage& s, const Txn& txn,
                                                       std::string_view prefix, uint32_t id);

CoreResult<uint64_t> read_label_count(const GraphStorage& s, const Txn& txn, LabelId id);
CoreResult<uint64_t> read_type_count(const GraphStorage& s, const Txn& txn, EdgeTypeId id);
CoreResult<void> add_label_count(const GraphStorage& s, Txn& txn, LabelId id, int64_t delta);
CoreResult<void> add_type_count(const GraphStorage& s, Txn& txn, EdgeTypeId id, int64_t delta);

// Refuses a node property map with a top-level key too long for the
// catalog. Checked on every node write, labelled or not: a label added later
// indexes every property under an id of its key, and the node must not be
// stored in a form that makes that fail.
CoreResult<void> check_node_prop_keys(const GraphStorage& s, const json::Value& props);

// Helpers shared with other `meta` readers: an 8-byte big-endian value
// (absent = 0) and its write.
CoreResult<uint64_t> read_u64_meta(const GraphStorage& s, const Txn& txn, std::string_view key,
                                   std::string_view corrupt_text);
CoreResult<void> put_u64_meta(const GraphStorage& s, Txn& txn, std::string_view key,
                              uint64_t value);

// Decimal parse of an id inside a `meta` key: an optional "+", then digits,
// nothing else, no overflow of 32 bits.
std::optional<uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace dadavid::core
