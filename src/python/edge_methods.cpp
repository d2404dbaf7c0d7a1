// Edge methods: `add_edge`, `add_edges`, `get_edge`, `update_edge`,
// `delete_edge`.
#include "core/snapshot/published_write.h"
#include "core/store/catalog.h"
#include "core/store/edge_batch.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/records.h"
#include "core/store/writes.h"
#include "json/writer.h"
#include "python/args.h"
#include "python/batch_items.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/interrupt.h"
#include "python/methods.h"
#include "python/results.h"

namespace dadavid::python {

namespace {

using core::CoreResult;
using core::EdgeId;
using core::NodeId;
using core::lmdb::Txn;

// The order of names in these lists fixes the index of each argument in the method's array a, so
// "etype" is a[2]. The count given to bind_args and the length of a are written out by hand and
// must change together with the list.
constexpr const char* kAddEdgeParams[] = {"src", "dst", "etype", "props"};
constexpr const char* kItems[] = {"items"};
constexpr const char* kEdgeId[] = {"id"};
constexpr const char* kIdProps[] = {"id", "props"};

// One edge as plain C++ values, so that the write can run without touching Python objects. Within
// a batch, props may stay unfilled until read_batch_items returns, because BatchProps keeps a
// pointer to it. Until then the element must neither move nor have its props used.
struct EdgeInsert {
  NodeId src = 0;
  NodeId dst = 0;
  std::string type;
  json::Value props;
};

// Returns false in each case so that a reader can end with return item_error(). The exception it
// sets replaces a pending one.
bool item_error() {
  // What was wrong with the item is not worth more than this one text.
  PyErr_Clear();
  PyErr_SetString(PyExc_ValueError, "each item must be a (src, dst, type, props_json) tuple");
  return false;
}

// Reads one item for read_batch_items, which holds the item meanwhile, so the borrowed references
// from PyTuple_GetItem stay valid. A list of four or a tuple of three is refused. True means that
// the props text was accepted, not that it has been parsed: bad JSON may surface only at a later
// settle or finish.
bool read_edge_item(PyObject* item, EdgeInsert& out, BatchProps& batch) {
  if (!PyTuple_Check(item) || PyTuple_Size(item) != 4) return item_error();
  PyObject* src = PyTuple_GetItem(item, 0);
  PyObject* dst = PyTuple_GetItem(item, 1);
  PyObject* props = PyTuple_GetItem(item, 3);
  // Converting anything but an int to an id may run Python code (its
  // __index__).
  if ((!PyLong_CheckExact(src) || !PyLong_CheckExact(dst)) && !batch.settle()) return false;
  // The str check on props has to pass before take, which may hand the object straight to
  // PyUnicode_AsUTF8AndSize.
  if (!read_u64(src, out.src) || !read_u64(dst, out.dst) ||
      !read_text(PyTuple_GetItem(item, 2), "type", out.type) || !PyUnicode_Check(props))
    return item_error();
  // A text that has no UTF-8 form is a bad item too.
  if (!batch.take(props, out.props))
    return PyErr_ExceptionMatches(PyExc_UnicodeError) ? item_error() : false;
  return true;
}

// The edge as {"dst","props","src","type"} text, or nothing when absent. The
// type name is read in a second transaction; an uncatalogued type id reads
// as the empty name.
PyResult<std::optional<std::string>> edge_json(const core::GraphStorage& s, EdgeId id) {
  auto rec = DADAVID_TRY(core::load_edge_record(s, id));
  // An absent edge is a success holding an empty optional, not an error.
  if (!rec) return std::optional<std::string>();
  // Declared outside the block so that the name outlives the read transaction, which ends before
  // the props are decoded and the JSON is built.
  std::optional<std::string> type_name;
  {
    Txn txn = DADAVID_TRY(CoreResult<Txn>(core::begin_read(s)));
    type_name = DADAVID_TRY(core::find_name_by_id(s, txn, core::kTypePrefix, rec->edge_type));
  }
  auto props = core::decode_props(rec->props);
  // This runs without the interpreter lock, so the failure travels as a value and get_edge raises
  // it once the lock is held again.
  if (!props.ok()) return err(msgpack_error_to_pyerr(props.error()));
  json::Value edge = json::Value::object({
      {"dst", json::Value(rec->dst)},
      {"props", std::move(*props)},
      {"src", json::Value(rec->src)},
      {"type", json::Value(type_name.value_or(std::string()))},
  });
  return std::optional<std::string>(json::to_json(edge));
}

}  // namespace

DADAVID_FAST_METHOD(add_edge) {
  PyObject* a[4];
  if (!bind_args({"DadavID.add_edge", kAddEdgeParams, 4}, args, nargs, kwnames, a)) return nullptr;
  EdgeInsert e;
  // The || chain stops at the first failure: with both src and props bad, the exception is the one
  // for src.
  if (!convert_u64(a[0], "src", e.src) || !convert_u64(a[1], "dst", e.dst) ||
      !convert_text(a[2], "etype", e.type) || !convert_props(a[3], "props", e.props))
    return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto id = without_gil([&] {
    return core::run_published_write(
        h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<EdgeId> {
          EdgeId id =
              DADAVID_TRY(core::insert_edge(*h.storage, txn, e.src, e.dst, e.type, e.props));
          // Reached only after the insert succeeded, since DADAVID_TRY leaves the lambda on an
          // error. The delta thus names no edge that was not inserted.
          rec.delta.added_edges.emplace_back(e.src, e.dst);
          rec.delta.new_edges.push_back(id);
          rec.changes = 1;
          return id;
        });
  });
  if (!id.ok()) return raise(id.error());
  return PyLong_FromUnsignedLongLong(*id);
}

DADAVID_FAST_METHOD(add_edges) {
  PyObject* a[1];
  if (!bind_args({"DadavID.add_edges", kItems, 1}, args, nargs, kwnames, a)) return nullptr;
  std::vector<EdgeInsert> items;
  // Nothing is written unless the whole batch was read and its props parsed. An empty list has no
  // special case: the loops below add nothing and rec.changes becomes 0.
  if (!read_batch_items(a[0], read_edge_item, items)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops the batch up to its commit, leaving nothing of it
  // (python/interrupt.h).
  InterruptCheck interrupt;
  auto ids = interrupt.run([&] {
    return core::run_published_write(
        h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<std::vector<EdgeId>> {
          std::vector<EdgeId> ids;
          ids.reserve(items.size());
          rec.delta.added_edges.reserve(items.size());
          // Only these inserts write in this transaction, as the batch needs.
          core::EdgeBatch batch = DADAVID_TRY(core::EdgeBatch::open(*h.storage, txn));
          std::vector<NodeId> ends;
          ends.reserve(2 * items.size());
          // Two ends per edge in item order, repeats kept: edges 1 to 2 and 1 to 3 give 1, 2, 1,
          // 3.
          for (const EdgeInsert& e : items) ends.insert(ends.end(), {e.src, e.dst});
          // All ends are handed over in one call before the first insert; ends is moved from and
          // not used again.
          DADAVID_TRY(batch.look_up_nodes(std::move(ends)));
          for (const EdgeInsert& e : items) {
            // One id is appended per item, so the returned list lines up with the input, and equal
            // items each get their own entry.
            ids.push_back(DADAVID_TRY(batch.insert(e.src, e.dst, e.type, e.props)));
            rec.delta.added_edges.emplace_back(e.src, e.dst);
          }
          // Comes after the last insert and before the lambda returns; a failure here fails the
          // whole batch, as a failed insert does.
          DADAVID_TRY(batch.finish());
          // Copied rather than moved, because ids is still counted and returned below.
          rec.delta.new_edges = ids;
          rec.changes = ids.size();
          return ids;
        });
  });
  // Asked before looking at the error in ids, since raising that one would displace the handler's
  // exception.
  if (interrupt.stopped(ids.ok())) return nullptr;  // the handler's exception is set
  if (!ids.ok()) return raise(ids.error());
  return ids_to_pylist(*ids);
}

DADAVID_FAST_METHOD(get_edge) {
  PyObject* a[1];
  if (!bind_args({"DadavID.get_edge", kEdgeId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto text = without_gil([&] { return edge_json(*h.storage, id); });
  if (!text.ok()) return raise(text.error());
  return optional_text_to_py(*text);
}

DADAVID_FAST_METHOD(update_edge) {
  PyObject* a[2];
  if (!bind_args({"DadavID.update_edge", kIdProps, 2}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  json::Value props;
  // The id is converted before the props, so a bad id is reported first when both are bad.
  if (!convert_u64(a[0], "id", id)) return nullptr;
  if (!convert_props(a[1], "props", props)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] {
    return core::run_published_write(h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<void> {
      DADAVID_TRY(core::replace_edge_props(*h.storage, txn, id, props));
      rec.delta.changed_edges.push_back(id);
      rec.changes = 1;
      return {};
    });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(delete_edge) {
  PyObject* a[1];
  if (!bind_args({"DadavID.delete_edge", kEdgeId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] {
    return core::run_published_write(h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<void> {
      // The result is empty when no edge had the id, and the delta then lists no removal. Deleting
      // id 7 twice therefore succeeds both times and returns None, but only the first call records
      // a removed edge.
      auto removed = DADAVID_TRY(core::remove_edge(*h.storage, txn, id));
      if (removed) rec.delta.removed_edges.push_back(*removed);
      // Counted also when no edge had the id.
      rec.changes = 1;
      return {};
    });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace dadavid::python
