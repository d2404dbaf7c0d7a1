// Full-text keys, definition lookups, and adding and removing documents.
#include "core/fts/fts_store.h"

#include <optional>

#include "base/bytes.h"
#include "core/index/encoding.h"
#include "core/index/index_defs.h"
#include "core/store/catalog.h"
#include "text/tokenizer.h"

namespace dadavid::core {

namespace {

// Builds the shared middle part of the three meta key families, for example "3:p:7" for label 3
// and property 7. Ids are plain decimal without padding, so in key order 10 comes before 2.
std::string ids_text(LabelId label, PropKeyId prop) {
  return std::to_string(label) + ":p:" + std::to_string(prop);
}

// Encodes one posting as 12 fixed bytes. Big-endian order makes the byte order of duplicates under
// a term key equal the node order, and a delete has to rebuild exactly these bytes, tf included.
std::string be_bytes(uint64_t node, uint32_t tf) {
  std::string v;
  v.reserve(12);
  append_be64(v, node);
  append_be32(v, tf);
  return v;
}

struct FtsStats {
  uint64_t n = 0;
  uint64_t sum_dl = 0;
};

// Both counters are read in the caller's transaction, so they describe the same state and see that
// transaction's own earlier writes.
CoreResult<FtsStats> read_stats(const GraphStorage& s, const lmdb::Txn& txn, LabelId l,
                                PropKeyId p) {
  FtsStats st;
  st.n = DADAVID_TRY(read_u64_meta(s, txn, fts_stats_key(l, p), "fts stats n: wrong byte length"));
  st.sum_dl = DADAVID_TRY(
      read_u64_meta(s, txn, fts_stats_sum_dl_key(l, p), "fts stats sum_dl: wrong byte length"));
  return st;
}

// The two counters must change together, because search divides sum_dl by n to get the average
// document length.
CoreResult<void> write_stats(const GraphStorage& s, lmdb::Txn& txn, LabelId l, PropKeyId p,
                             FtsStats st) {
  DADAVID_TRY(put_u64_meta(s, txn, fts_stats_key(l, p), st.n));
  return put_u64_meta(s, txn, fts_stats_sum_dl_key(l, p), st.sum_dl);
}

struct Document {
  PropKeyId prop;
  // A view and not a copy, so the props a Document was collected from must outlive it.
  std::string_view text;
  // Known when the document came from a batch's cached properties.
  std::optional<text::Language> language;
};

// The (property, text) pairs of the label's full-text indexes that `props`
// holds as strings, in the order of the definitions.
CoreResult<std::vector<Document>> collect_documents(const GraphStorage& s, const lmdb::Txn& txn,
                                                    LabelId label, const json::Value& props) {
  std::vector<Document> docs;
  // Returning here saves the definition scan for nodes that have nothing to index.
  if (!props.is_object() || props.size() == 0) return docs;
  auto ids = DADAVID_TRY(fts_indexed_props_of_label(s, txn, label));
  for (PropKeyId p : ids) {
    auto name = DADAVID_TRY(get_prop_key_name(s, txn, p));
    // Property values are found by name, so a definition whose id has no catalog name cannot be
    // matched to anything in `props`.
    if (!name) continue;
    const json::Value* v = props.find(*name);
    if (v && v->is_string()) docs.push_back({p, v->as_string(), std::nullopt});
  }
  return docs;
}

// Gives the same pairs as collect_documents without touching the store. It also fills in the
// language, which spares index_fts_documents a lookup for each document.
std::vector<Document> known_documents(const std::vector<FtsProperty>& known,
                                      const json::Value& props) {
  std::vector<Document> docs;
  if (!props.is_object() || props.size() == 0) return docs;
  for (const FtsProperty& p : known) {
    const json::Value* v = props.find(p.name);
    if (v && v->is_string()) docs.push_back({p.prop, v->as_string(), p.language});
  }
  return docs;
}

// Removes the node's `node_prop_idx` entries under the label: those of the
// label's definitions (null included), then those of every encodable
// non-null property.
CoreResult<void> remove_prop_index_entries(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                           NodeId node, const json::Value& props) {
  auto defs = DADAVID_TRY(node_index_defs(s, txn, label));
  DADAVID_TRY(delete_defined_entries(s, txn, s.node_prop_idx, label, defs, props, node));
  for (const json::Member& m : props.as_object()) {
    if (m.value.is_null()) continue;
    auto e = encode_index_value(m.value);
    if (!e) continue;
    // Entry keys carry the property id, so a name without an id in the catalog has no key to
    // delete.
    auto id = DADAVID_TRY(get_prop_key_id(s, txn, m.key));
    if (!id) continue;
    DADAVID_TRY(txn.del(s.node_prop_idx, node_prop_index_key(label, *id, *e, node)));
  }
  return {};
}

}  // namespace

std::string fts_meta_key(LabelId label, PropKeyId prop) {
  return std::string(kFtsMetaPrefix) + ids_text(label, prop);
}

// The term goes last, after two fixed 4-byte ids, so it needs no length or separator and may hold
// any bytes. Label 1, property 2 and "cat" give an 11-byte key.
std::string fts_postings_key(LabelId label, PropKeyId prop, std::string_view term) {
  std::string k;
  k.reserve(8 + term.size());
  append_be32(k, label);
  append_be32(k, prop);
  k.append(term);
  return k;
}

// All three parts have fixed width and are big-endian, so one index's documents lie next to each
// other in ascending node order.
std::string fts_doc_key(LabelId label, PropKeyId prop, NodeId node) {
  std::string k;
  k.reserve(16);
  append_be32(k, label);
  append_be32(k, prop);
  append_be64(k, node);
  return k;
}

std::string fts_stats_key(LabelId label, PropKeyId prop) {
  return "fts_stats:node:l:" + ids_text(label, prop) + ":N";
}

std::string fts_stats_sum_dl_key(LabelId label, PropKeyId prop) {
  return "fts_stats:node:l:" + ids_text(label, prop) + ":sum_dl";
}

// Cuts at each ":p:", so "3:p:7" gives "3" and "7", while text without the separator comes back as
// a single piece. A caller must check the number of pieces itself. The pieces are views into
// `rest`.
std::vector<std::string_view> split_fts_meta_key(std::string_view rest) {
  std::vector<std::string_view> pieces;
  for (;;) {
    size_t at = rest.find(":p:");
    if (at == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 3);
  }
  pieces.push_back(rest);
  return pieces;
}

CoreResult<std::vector<PropKeyId>> fts_indexed_props_of_label(const GraphStorage& s,
                                                              const lmdb::Txn& txn, LabelId label) {
  std::vector<PropKeyId> ids;
  // The closing ":p:" is needed: without it the prefix for label 1 would also match the
  // definitions of label 12.
  std::string prefix = std::string(kFtsMetaPrefix) + std::to_string(label) + ":p:";
  auto cur = DADAVID_TRY(lmdb::PrefixCursor::open(txn, s.meta, prefix));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    // A key whose tail is not a decimal id is passed over and does not fail the scan.
    if (auto id = parse_u32_decimal(k.substr(prefix.size()))) ids.push_back(*id);
  }
  return ids;
}

CoreResult<text::Language> fts_index_language(const GraphStorage& s, const lmdb::Txn& txn,
                                              LabelId label, PropKeyId prop) {
  // A missing definition is handed on as an empty value and not reported, so this cannot be used
  // to test whether an index exists.
  auto v = DADAVID_TRY(txn.get(s.meta, fts_meta_key(label, prop)));
  return text::language_from_stored(v ? *v : std::string_view{});
}

CoreResult<std::vector<FtsProperty>> fts_properties_of_label(const GraphStorage& s,
                                                             const lmdb::Txn& txn, LabelId label) {
  std::vector<FtsProperty> props;
  auto ids = DADAVID_TRY(fts_indexed_props_of_label(s, txn, label));
  for (PropKeyId p : ids) {
    auto name = DADAVID_TRY(get_prop_key_name(s, txn, p));
    if (!name) continue;
    text::Language lang = DADAVID_TRY(fts_index_language(s, txn, label, p));
    props.push_back({p, std::move(*name), lang});
  }
  return props;
}

// Tokenizes the text and writes one posting for each distinct term, with its count as tf. Counts
// of 2 and 1 give a document length of 3. The caller must add the returned length to the
// statistics itself.
CoreResult<uint32_t> put_fts_document(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                      PropKeyId prop, NodeId node, std::string_view text,
                                      text::Language lang) {
  text::TermCounts terms = text::tokenize(text, lang);
  uint32_t dl = 0;
  for (const auto& [term, count] : terms) dl += count;
  // This comes before any write, so a text without terms leaves no length entry behind.
  if (dl == 0) return dl;
  std::string dl_bytes;
  append_be32(dl_bytes, dl);
  DADAVID_TRY(txn.put(s.fts_docs, fts_doc_key(label, prop, node), dl_bytes));
  for (const auto& [term, count] : terms)
    DADAVID_TRY(
        txn.put(s.fts_postings, fts_postings_key(label, prop, term), be_bytes(node, count)));
  return dl;
}

// Any earlier text of the node must be removed first. Nothing here looks for an existing document,
// so indexing twice would count it twice in the statistics and could leave postings of the old
// text.
CoreResult<void> index_fts_documents(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                     NodeId node, const json::Value& props,
                                     const std::vector<FtsProperty>* known) {
  auto docs =
      known ? known_documents(*known, props) : DADAVID_TRY(collect_documents(s, txn, label, props));
  for (const Document& doc : docs) {
    text::Language lang =
        doc.language ? *doc.language : DADAVID_TRY(fts_index_language(s, txn, label, doc.prop));
    uint32_t dl = DADAVID_TRY(put_fts_document(s, txn, label, doc.prop, node, doc.text, lang));
    // Documents without terms stay out of the count; otherwise they would pull down the average
    // length that scoring uses.
    if (dl == 0) continue;
    FtsStats st = DADAVID_TRY(read_stats(s, txn, label, doc.prop));
    st.n += 1;
    st.sum_dl += dl;
    DADAVID_TRY(write_stats(s, txn, label, doc.prop, st));
  }
  return {};
}

// `props` must be the values the node was indexed with, since the postings to delete are found by
// tokenizing the text again.
CoreResult<void> remove_fts_document(const GraphStorage& s, lmdb::Txn& txn, LabelId label,
                                     NodeId node, const json::Value& props) {
  // Done first and on its own, because these entries exist whether or not the label has a
  // full-text index.
  DADAVID_TRY(remove_prop_index_entries(s, txn, label, node, props));
  auto docs = DADAVID_TRY(collect_documents(s, txn, label, props));
  for (const Document& doc : docs) {
    std::string doc_key = fts_doc_key(label, doc.prop, node);
    auto stored = DADAVID_TRY(txn.get(s.fts_docs, doc_key));
    if (!stored) continue;  // never indexed: no terms, or the index came later
    // The decoding below reads four bytes, so a value of another size is refused first.
    if (stored->size() != 4) return err(CoreError::corrupt("fts doc val must be 4 bytes"));
    // Decoded before the delete, because memory that LMDB returns for a value is only valid until
    // the next write in the transaction.
    uint32_t dl = get_be32(ubytes(*stored));
    DADAVID_TRY(txn.del(s.fts_docs, doc_key));
    // It has to be the language used when indexing: another one could yield other terms or counts,
    // and the deletes would miss the stored postings.
    text::Language lang = DADAVID_TRY(fts_index_language(s, txn, label, doc.prop));
    for (const auto& [term, count] : text::tokenize(doc.text, lang))
      DADAVID_TRY(
          txn.del(s.fts_postings, fts_postings_key(label, doc.prop, term), be_bytes(node, count)));
    FtsStats st = DADAVID_TRY(read_stats(s, txn, label, doc.prop));
    // The counters are unsigned, so a plain subtraction from 0 would wrap to a huge number.
    // Normally n 5 and sum_dl 40 become 4 and 32 when a document of length 8 goes.
    st.n = st.n > 0 ? st.n - 1 : 0;
    st.sum_dl = st.sum_dl > dl ? st.sum_dl - dl : 0;
    DADAVID_TRY(write_stats(s, txn, label, doc.prop, st));
  }
  return {};
}

}  // namespace dadavid::core
