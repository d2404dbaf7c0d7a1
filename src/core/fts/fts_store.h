// Stored full-text index data, as the graph store keeps it current:
//   meta "fts_meta:node:l:" L ":p:" P       -> 1 byte language (index exists)
//   meta "fts_stats:node:l:" L ":p:" P ":N"  -> u64 BE document count
//   meta "fts_stats:node:l:" L ":p:" P ":sum_dl" -> u64 BE sum of lengths
//   fts_postings [L u32 BE][P u32 BE][term]  -> dup [node u64 BE][tf u32 BE]
//   fts_docs     [L u32 BE][P u32 BE][node u64 BE] -> u32 BE document length
// A document is a string property value with at least one term.
//
// Not here: creating, dropping and listing indexes (fts_index.h) and
// searching them (text_search.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/lmdb/txn.h"
#include "core/store/ids.h"
#include "core/store/storage.h"
#include "json/value.h"
#include "text/language.h"

namespace dadavid::core {

inline constexpr std::string_view kFtsMetaPrefix = "fts_meta:node:l:";

std::string fts_meta_key(LabelId label, PropKeyId prop);
std::string fts_postings_key(LabelId label, PropKeyId prop, std::string_view term);
std::string fts_doc_key(LabelId label, PropKeyId prop, NodeId node);
std::string fts_stats_key(LabelId label, PropKeyId prop);         // ":N"
std::string fts_stats_sum_dl_key(LabelId label, PropKeyId prop);  // ":sum_dl"
std::vector<std::string_view> split_fts_meta_key(std::string_view rest);

CoreResult<std::vector<PropKeyId>> fts_indexed_props_of_label(const GraphStorage& s,
                                                              const lmdb::Txn& txn, LabelId label);
CoreResult<text::Language> fts_index_language(const GraphStorage& s, const lmdb::Txn& txn,
                                              LabelId label, PropKeyId prop);

// One full-text index of a label whose property has a catalog name, with
// its language: what indexing a document looks up, kept by a batch of
// inserts so that it is looked up once per label.
struct FtsProperty {
  PropKeyId prop;
  std::string name;
  text::Language language;
};

// The label's full-text indexes whose property has a name, in definition
// order.
CoreResult<std::vector<FtsProperty>> fts_properties_of_label(const GraphStorage& s,
                                                             const lmdb::Txn& txn, LabelId label);

// Writes one document's length and postings, without touching the
// statistics; returns its length, 0 (and nothing written) when the text has
// no terms.
CoreResult<uint32_t> put_fts_document(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                      PropKeyId prop, NodeId node, std::string_view text,
                                      text::Language lang);

// Adds the documents of `props` to every full-text index of the label.
// `known`, when given, is the label's `fts_properties_of_label` in this
// transaction, in place of looking the indexes up again.
CoreResult<void> index_fts_documents(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                     NodeId node, const json::Value& props,
                                     const std::vector<FtsProperty>* known = nullptr);

// Deletes everything that indexing the node under the label with `props`
// wrote: its property-index entries and its full-text documents, lowering
// the statistics (clamped at 0).
CoreResult<void> remove_fts_document(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                     NodeId node, const json::Value& props);

}  // namespace dadavid::core
