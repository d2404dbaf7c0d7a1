// Creating, reading and updating nodes: `add_node`, `add_nodes`, `get_node`,
// `update_node`.
#include "core/snapshot/published_write.h"
#include "core/store/node_batch.h"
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
using core::NodeId;
using core::lmdb::Txn;

// Creates, reads and updates nodes for Python callers. Each method binds and converts its
// arguments under the interpreter lock, does the storage work on plain C++ values with the lock
// released, and then builds the Python result or raises the error. Writes go through
// `run_published_write`, whose callback gets a transaction to write in and a record to fill with
// the touched ids and the number of changes. Reading a node goes straight to the store.
constexpr const char* kLabelsProps[] = {"labels", "props"};
constexpr const char* kItems[] = {"items"};
constexpr const char* kId[] = {"id"};
constexpr const char* kIdProps[] = {"id", "props"};

// One batch item held entirely in C++ values, so the write callback touches no Python object while
// the interpreter lock is released.
struct NodeInsert {
  std::vector<std::string> labels;
  json::Value props;
};

// Sets the exception and returns false, so a reader can report a malformed item with a single
// return statement.
bool item_error() {
  PyErr_SetString(PyExc_ValueError, "each item must be a (labels, props_json) pair");
  return false;
}

// One `add_nodes` item, checked in the documented order: the pair shape,
// the labels, then the props.
bool read_node_item(PyObject* item, NodeInsert& out, BatchProps& batch) {
  // Tuple subclasses pass, but a two-element list does not. The type test has to come first,
  // because PyTuple_Size sets an error of its own on anything else.
  if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) return item_error();
  // Both references are borrowed from `item` and are not released here.
  PyObject* labels = PyTuple_GetItem(item, 0);
  PyObject* props = PyTuple_GetItem(item, 1);
  if (!PyUnicode_Check(props)) return item_error();
  // Reading a str, list or tuple of labels runs no Python code.
  const bool plain =
      PyUnicode_Check(labels) || PyList_CheckExact(labels) || PyTuple_CheckExact(labels);
  // Other label arguments, subclasses of list and tuple among them, may run Python code while they
  // are read, so the batch is settled before that can happen.
  if (!plain && !batch.settle()) return false;
  // The order of the operands matters: the props reach the batch only once the labels were read,
  // so an item with both wrong reports its labels.
  return read_labels(labels, out.labels) && batch.take(props, out.props);
}

}  // namespace

DADAVID_FAST_METHOD(add_node) {
  PyObject* a[2];
  if (!bind_args({"DadavID.add_node", kLabelsProps, 2}, args, nargs, kwnames, a)) return nullptr;
  // The props are checked first, so a bad map is reported before bad labels.
  json::Value props;
  std::vector<std::string> labels;
  if (!convert_props(a[1], "props", props)) return nullptr;
  if (!convert_labels(a[0], "labels", labels)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto id = without_gil([&] {
    return core::run_published_write(
        h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<NodeId> {
          NodeId id = DADAVID_TRY(core::insert_node(*h.storage, txn, labels, props));
          // Reached only when the insert succeeded, since DADAVID_TRY leaves the callback with the
          // error. The record therefore never names a node that was not inserted.
          rec.delta.new_nodes.push_back(id);
          rec.changes = 1;
          return id;
        });
  });
  if (!id.ok()) return raise(id.error());
  return PyLong_FromUnsignedLongLong(*id);
}

DADAVID_FAST_METHOD(add_nodes) {
  PyObject* a[1];
  if (!bind_args({"DadavID.add_nodes", kItems, 1}, args, nargs, kwnames, a)) return nullptr;
  std::vector<NodeInsert> items;
  // All items are converted before the write starts, so a malformed item fails the call without
  // any transaction being opened here.
  if (!read_batch_items(a[0], read_node_item, items)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops the batch up to its commit, leaving nothing of it
  // (python/interrupt.h).
  InterruptCheck interrupt;
  auto ids = interrupt.run([&] {
    return core::run_published_write(
        h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<std::vector<NodeId>> {
          std::vector<NodeId> ids;
          ids.reserve(items.size());
          // Only these inserts write in this transaction, as the batch needs.
          core::NodeBatch batch = DADAVID_TRY(core::NodeBatch::open(*h.storage, txn));
          // Ids are appended in item order, so the id at position i of the returned list belongs
          // to item i.
          for (const NodeInsert& item : items)
            ids.push_back(DADAVID_TRY(batch.insert(item.labels, item.props)));
          // The batch is finished before the record is filled: an error here ends the callback
          // with no ids recorded.
          DADAVID_TRY(batch.finish());
          // Copied, not moved, because the same list is also the callback's result.
          rec.delta.new_nodes = ids;
          rec.changes = ids.size();
          return ids;
        });
  });
  if (interrupt.stopped(ids.ok())) return nullptr;  // the handler's exception is set
  if (!ids.ok()) return raise(ids.error());
  return ids_to_pylist(*ids);
}

DADAVID_FAST_METHOD(get_node) {
  PyObject* a[1];
  if (!bind_args({"DadavID.get_node", kId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto text = without_gil([&]() -> PyResult<std::optional<std::string>> {
    auto rec = DADAVID_TRY(core::load_node_record(*h.storage, id));
    // An unknown id is not an error: the empty optional becomes None in `optional_text_to_py`.
    if (!rec) return std::optional<std::string>();
    // Decoding the stored props and writing them as JSON both happen here, so the lock is needed
    // again only for the final string.
    auto props = core::decode_props(rec->props);
    if (!props.ok()) return err(msgpack_error_to_pyerr(props.error()));
    return std::optional<std::string>(json::to_json(*props));
  });
  if (!text.ok()) return raise(text.error());
  return optional_text_to_py(*text);
}

DADAVID_FAST_METHOD(update_node) {
  PyObject* a[2];
  if (!bind_args({"DadavID.update_node", kIdProps, 2}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  json::Value props;
  // The id is converted before the props, so a call with both wrong reports the id.
  if (!convert_u64(a[0], "id", id)) return nullptr;
  if (!convert_props(a[1], "props", props)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] {
    return core::run_published_write(h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<void> {
      DADAVID_TRY(core::replace_node_props(*h.storage, txn, id, props));
      // An update is recorded under `changed_nodes`, where an insert uses `new_nodes`, and only
      // after the replacement succeeded.
      rec.delta.changed_nodes.push_back(id);
      rec.changes = 1;
      return {};
    });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace dadavid::python
