// The one-transaction view of the graph that an export reads.
#include "cypher/exec/export/export_snapshot.h"

#include "base/bytes.h"
#include "core/store/adj_entry.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/records.h"

namespace dadavid::cypher {
namespace {

using NameMap = std::unordered_map<uint32_t, std::string>;

template <class T>
Result<T, std::string> as_text(core::CoreResult<T> r) {
  if (!r.ok()) return err(r.error().message());
  return std::move(r).value();
}

// The catalog entries under "label:" or "type:": name -> 4-byte id. An entry
// of another length is left out, as a name lookup by id would skip it.
core::CoreResult<NameMap> read_names(const core::GraphStorage& s, const core::lmdb::Txn& txn,
                                     std::string_view prefix) {
  NameMap names;
  auto cur = DADAVID_TRY(core::lmdb::PrefixCursor::open(txn, s.meta, std::string(prefix)));
  std::string_view k, v;
  while (DADAVID_TRY(cur.next(k, v))) {
    if (v.size() != 4) continue;
    names.emplace(get_be32(ubytes(v)), std::string(k.substr(prefix.size())));
  }
  return names;
}

Result<Value, std::string> decode_props(std::string_view blob) {
  auto v = core::decode_props(blob);
  if (!v.ok()) return err(std::move(v).error().text);
  return std::move(v).value();
}

}  // namespace

Result<ExportSnapshot, std::string> ExportSnapshot::begin(const core::GraphHandle& graph) {
  ExportSnapshot snap;
  snap.read_ = DADAVID_TRY(as_text(core::GraphReadTxn::begin(graph)));
  const core::GraphStorage& s = graph.store();
  snap.label_names_ = DADAVID_TRY(as_text(read_names(s, snap.read_.txn, core::kLabelPrefix)));
  snap.type_names_ = DADAVID_TRY(as_text(read_names(s, snap.read_.txn, core::kTypePrefix)));
  return snap;
}

TextResult ExportSnapshot::for_each_node(const NodeVisitor& visit) const {
  const core::GraphStorage& s = read_.storage();
  auto cur = DADAVID_TRY(as_text<core::lmdb::Cursor>(core::lmdb::Cursor::open(read_.txn, s.nodes)));
  std::vector<std::string> labels;
  std::string_view k, v;
  for (bool more = DADAVID_TRY(as_text<bool>(cur.get(MDB_FIRST, k, v))); more;
       more = DADAVID_TRY(as_text<bool>(cur.get(MDB_NEXT, k, v)))) {
    if (k.size() != core::kIdKeySize)
      return err(std::string("corrupt storage: node key is not 8 bytes"));
    auto rec = core::decode_node_record(v);
    if (!rec.ok()) return err(std::move(rec).error().text);
    labels.clear();
    for (core::LabelId l : rec->labels)
      if (auto it = label_names_.find(l); it != label_names_.end()) labels.push_back(it->second);
    Value props = DADAVID_TRY(decode_props(rec->props));
    DADAVID_TRY(visit(get_be64(ubytes(k)), labels, props));
  }
  return {};
}

TextResult ExportSnapshot::for_each_edge(const EdgeVisitor& visit) const {
  static const std::string kUnnamed = "RELATED_TO";
  const core::GraphStorage& s = read_.storage();
  auto cur =
      DADAVID_TRY(as_text<core::lmdb::Cursor>(core::lmdb::Cursor::open(read_.txn, s.out_adj)));
  std::string_view k, v;
  for (bool more = DADAVID_TRY(as_text<bool>(cur.get(MDB_FIRST, k, v))); more;
       more = DADAVID_TRY(as_text<bool>(cur.get(MDB_NEXT, k, v)))) {
    if (k.size() != core::kIdKeySize || v.size() != core::kAdjEntrySize)
      return err(std::string("corrupt storage: AdjEntry value is not exactly 20 bytes"));
    core::AdjEntry e = core::decode_adj_entry(ubytes(v));
    auto rec = DADAVID_TRY(as_text(core::get_edge_record(s, read_.txn, e.edge_id)));
    if (!rec) return err(core::CoreError::edge_not_found(e.edge_id).message());
    Value props = DADAVID_TRY(decode_props(rec->props));
    auto type = type_names_.find(e.edge_type);
    DADAVID_TRY(visit(get_be64(ubytes(k)), e.neighbour,
                      type == type_names_.end() ? kUnnamed : type->second, props));
  }
  return {};
}

Result<std::vector<core::PropIndexInfo>, std::string> ExportSnapshot::node_index_defs() const {
  return as_text(core::list_node_prop_indexes_in(read_.storage(), read_.txn));
}

Result<std::vector<core::PropIndexInfo>, std::string> ExportSnapshot::edge_index_defs() const {
  return as_text(core::list_edge_prop_indexes_in(read_.storage(), read_.txn));
}

Result<std::vector<core::TextIndexDef>, std::string> ExportSnapshot::fulltext_indexes() const {
  return as_text(core::list_fts_indexes_in(read_.storage(), read_.txn));
}

}  // namespace dadavid::cypher
