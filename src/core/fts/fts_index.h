// The full-text index catalogue: creating, dropping, testing and listing the
// indexes of (label, property) pairs, and the two readers that text search
// uses. Each operation here runs its own transaction; the in-transaction
// lookups and the document upkeep are in fts_store.h.
//
// Names given to create and drop are added to the catalogue when missing
// (so a dropped pair's names stay); every other operation only looks names
// up, and an unknown name means there is no such index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/graph_handle.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "text/language.h"

namespace dadavid::core {

struct TextIndexDef {
  std::string label;
  std::string property;
  text::Language language = text::Language::English;
};

// Writer lock and one write transaction; the label's stored nodes are
// indexed in the same transaction, so readers see no index or a whole one.
// An existing index is left as it is, whatever `language` says.
CoreResult<void> create_fts_index(const GraphHandle& h, std::string_view label,
                                  std::string_view property, text::Language language);
// The same in the caller's write transaction (no lock taken); on error the
// caller aborts it.
CoreResult<void> create_fts_index_in(const GraphStorage& s, lmdb::Txn& txn, std::string_view label,
                                     std::string_view property, text::Language language);
// Dropping a missing index succeeds.
CoreResult<void> drop_fts_index(const GraphHandle& h, std::string_view label,
                                std::string_view property);

CoreResult<bool> fts_index_defined_ids(const GraphStorage& s, const lmdb::Txn& txn, LabelId label,
                                       PropKeyId prop);
CoreResult<bool> fts_index_defined(const GraphStorage& s, const lmdb::Txn& txn,
                                   std::string_view label, std::string_view property);
CoreResult<bool> has_fts_index(const GraphStorage& s, std::string_view label,
                               std::string_view property);
// In the byte order of the definition keys (ids compare as decimal text).
CoreResult<std::vector<TextIndexDef>> list_fts_indexes(const GraphStorage& s);
CoreResult<std::vector<TextIndexDef>> list_fts_indexes_in(const GraphStorage& s,
                                                          const lmdb::Txn& txn);

using Posting = std::pair<NodeId, uint32_t>;
// Ascending node id; an unknown name or term gives an empty list.
CoreResult<std::vector<Posting>> read_fts_postings(const GraphStorage& s, std::string_view label,
                                                   std::string_view property,
                                                   std::string_view term);
CoreResult<std::optional<uint32_t>> read_fts_doc_len(const GraphStorage& s, std::string_view label,
                                                     std::string_view property, NodeId node);

// The stored lengths of many documents of one index in one read
// transaction, the names resolved once: what a search needs for every node
// of its posting lists. Nodes without a length are left out.
CoreResult<std::vector<std::pair<NodeId, uint32_t>>> read_fts_doc_lens(
    const GraphStorage& s, std::string_view label, std::string_view property,
    const std::vector<NodeId>& nodes);

}  // namespace dadavid::core
