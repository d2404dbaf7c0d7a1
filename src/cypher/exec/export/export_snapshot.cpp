// The one-transaction view of the graph that an export reads.
#include "cypher/exec/export/export_snapshot.h"

#include "base/bytes.h"
#include "core/msgpack/decoder.h"
#include "core/store/catalog.h"
#include "core/store/keys.h"
#include "core/store/records.h"

namespace dadavid::cypher {
namespace {

using NameMap = std::unordered_map<uint32_t, std::string>;

// Turns a core error into its message so that callers can use DADAVID_TRY with string errors; the
// value is moved out, never copied.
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
    // The map is turned round, id to name, since records hold ids. The cursor's keys still carry
    // the prefix, so "label:Person" is stored as "Person"; if two names share an id, the first one
    // met stays.
    names.emplace(get_be32(ubytes(v)), std::string(k.substr(prefix.size())));
  }
  return names;
}

Result<Value, std::string> decode_props(std::string_view blob) {
  // The blob of a record without properties, the most common one.
  if (blob == "\x80") return Value::empty_object();
  auto v = core::decode_props(blob);
  if (!v.ok()) return err(std::move(v).error().text);
  return std::move(v).value();
}

// The top-level keys of a property blob and their values' bytes, as views
// into it (valid while the blob is).
TextResult blob_members(std::string_view blob, std::vector<std::string_view>& keys,
                        std::vector<std::string_view>& values) {
  // Callers reuse both vectors from record to record, so the last record's views must go before
  // anything can return.
  keys.clear();
  values.clear();
  core::msgpack::Reader r(blob);
  core::msgpack::Item head;
  auto failed = [](core::msgpack::DecodeError e) { return err(std::move(e).text); };
  if (auto h = r.next(head); !h.ok()) return failed(std::move(h).error());
  // A blob that is not a map has no keys and is no failure, just as check_props() accepts
  // properties that are not an object.
  if (head.type != core::msgpack::Type::Map) return {};
  for (uint64_t i = 0; i < head.u; ++i) {
    core::msgpack::Item key, value;
    if (auto k = r.next(key); !k.ok()) return failed(std::move(k).error());
    if (key.type != core::msgpack::Type::Str)
      return failed(core::msgpack::invalid_type(key, "a string key"));
    // Keys keep their stored order and share their index with `values`; KeyGatherer pairs the two
    // by index and its binary search relies on the keys being in ascending order.
    keys.push_back(key.bytes);
    // The value begins where the key ended. For the bytes 81 a1 61 05, one byte remains after the
    // key "a", so start is 3 and the value is the single byte 05.
    size_t start = blob.size() - r.remaining();
    if (auto v = r.next(value); !v.ok()) return failed(std::move(v).error());
    // next() reads only the head of a nested map or array; without the skip, its contents would be
    // taken for the following keys.
    if (auto sk = r.skip(value); !sk.ok()) return failed(std::move(sk).error());
    values.push_back(blob.substr(start, blob.size() - r.remaining() - start));
  }
  return {};
}

}  // namespace

// False means that no record was left, not that the batch is short: 10000 records with a max of
// 8192 give batches of 8192 and 1808, both true, then false.
Result<bool, std::string> RecordWalk::next(RecordBatch& batch, size_t max) {
  batch.clear();
  std::string_view k, v;
  while (!done_ && batch.items.size() < max) {
    // started_ outlives the call, so the next batch resumes after the last record of this one
    // instead of at the first record again.
    auto more = cursor_.get(started_ ? MDB_NEXT : MDB_FIRST, k, v);
    started_ = true;
    if (!more.ok()) return err(core::CoreError(more.error()).message());
    if (!*more) {
      done_ = true;
      break;
    }
    if (k.size() != core::kIdKeySize)
      return err(core::CoreError::corrupt("record key is not 8 bytes").message());
    // The value's place is kept as offset and length because appending can move the buffer. The
    // offset is taken before the append: values of 5 and 3 bytes get offsets 0 and 5.
    batch.items.push_back({get_be64(ubytes(k)), batch.bytes.size(), v.size()});
    batch.bytes.append(v);
  }
  return !batch.items.empty();
}

Result<ExportSnapshot, std::string> ExportSnapshot::begin(const core::GraphHandle& graph) {
  ExportSnapshot snap;
  // The transaction opens before the names are read, so the ids in the records and the names they
  // map to come from the same state of the graph.
  snap.read_ = DADAVID_TRY(as_text(core::GraphReadTxn::begin(graph)));
  const core::GraphStorage& s = graph.store();
  snap.label_names_ = DADAVID_TRY(as_text(read_names(s, snap.read_.txn, core::kLabelPrefix)));
  snap.type_names_ = DADAVID_TRY(as_text(read_names(s, snap.read_.txn, core::kTypePrefix)));
  return snap;
}

// Each call opens a fresh cursor at the start, which lets write_data_file() pass over the same
// records twice. The walk reads through this snapshot's transaction, so the snapshot must outlive
// it.
Result<RecordWalk, std::string> ExportSnapshot::walk(ExportKind kind) const {
  const core::GraphStorage& s = read_.storage();
  RecordWalk w;
  w.cursor_ = DADAVID_TRY(as_text<core::lmdb::Cursor>(
      core::lmdb::Cursor::open(read_.txn, kind == ExportKind::Nodes ? s.nodes : s.edges)));
  return w;
}

// Workers run this at the same time on different batches, so it only reads the snapshot and keeps
// its buffers local. The labels and properties given to the visitor last for that call only, and
// its first error ends the batch.
TextResult ExportSnapshot::visit_nodes(const RecordBatch& batch, const NodeVisitor& visit) const {
  std::vector<std::string> labels;
  for (const RecordBatch::Item& item : batch.items) {
    auto rec = core::decode_node_record(batch.value(item));
    if (!rec.ok()) return err(std::move(rec).error().text);
    labels.clear();
    for (core::LabelId l : rec->labels)
      if (auto it = label_names_.find(l); it != label_names_.end()) labels.push_back(it->second);
    Value props = DADAVID_TRY(decode_props(rec->props));
    DADAVID_TRY(visit(item.id, labels, props));
  }
  return {};
}

TextResult ExportSnapshot::visit_edges(const RecordBatch& batch, const EdgeVisitor& visit) const {
  for (const RecordBatch::Item& item : batch.items) {
    auto rec = core::decode_edge_record(batch.value(item));
    if (!rec.ok()) return err(std::move(rec).error().text);
    Value props = DADAVID_TRY(decode_props(rec->props));
    // Both endpoints come from the record's value; the id from the record's key is not passed on.
    DADAVID_TRY(visit(rec->src, rec->dst, type_name(rec->edge_type), props));
  }
  return {};
}

std::string_view ExportSnapshot::type_name(uint32_t id) const {
  auto type = type_names_.find(id);
  // A type id without a name still yields a type, whereas visit_nodes() drops a label it cannot
  // name. The view points into type_names_ or a literal, so it is valid as long as the snapshot.
  return type == type_names_.end() ? std::string_view("RELATED_TO") : type->second;
}

TextResult ExportSnapshot::visit_node_keys(const RecordBatch& batch,
                                           const NodeKeyVisitor& visit) const {
  std::vector<std::string_view> keys, values;
  for (const RecordBatch::Item& item : batch.items) {
    auto rec = core::decode_node_record(batch.value(item));
    if (!rec.ok()) return err(std::move(rec).error().text);
    // Values stay raw bytes here, so the key pass decodes only those that add_value_kind() needs
    // to look into.
    DADAVID_TRY(blob_members(rec->props, keys, values));
    DADAVID_TRY(visit(item.id, keys, values));
  }
  return {};
}

TextResult ExportSnapshot::visit_edge_keys(const RecordBatch& batch,
                                           const EdgeKeyVisitor& visit) const {
  std::vector<std::string_view> keys, values;
  for (const RecordBatch::Item& item : batch.items) {
    auto rec = core::decode_edge_record(batch.value(item));
    if (!rec.ok()) return err(std::move(rec).error().text);
    DADAVID_TRY(blob_members(rec->props, keys, values));
    DADAVID_TRY(visit(rec->src, rec->dst, type_name(rec->edge_type), keys, values));
  }
  return {};
}

Result<std::vector<core::PropIndexInfo>, std::string> ExportSnapshot::node_index_defs() const {
  // The index lists are read in the transaction that the records came from, so the scripts match
  // the exported data.
  return as_text(core::list_node_prop_indexes_in(read_.storage(), read_.txn));
}

Result<std::vector<core::PropIndexInfo>, std::string> ExportSnapshot::edge_index_defs() const {
  return as_text(core::list_edge_prop_indexes_in(read_.storage(), read_.txn));
}

Result<std::vector<core::TextIndexDef>, std::string> ExportSnapshot::fulltext_indexes() const {
  return as_text(core::list_fts_indexes_in(read_.storage(), read_.txn));
}

}  // namespace dadavid::cypher
