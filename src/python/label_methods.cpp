// Deleting a node and the label methods: `delete_node`, `node_labels`,
// `add_label`, `remove_label`. Each is a thin frame around one graph-store
// operation.
#include "core/store/reads.h"
#include "core/store/writes.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/methods.h"
#include "python/results.h"
#include "core/snapshot/published_write.h"

namespace dadavid::python {

namespace {

using core::CoreResult;
using core::lmdb::Txn;

constexpr const char* kLabelNodeId[] = {"id"};
constexpr const char* kIdLabel[] = {"id", "label"};

using LabelWrite = CoreResult<void> (*)(const core::GraphStorage&, Txn&, core::NodeId,
                                        std::string_view);

// `add_label` and `remove_label`: the label list is no part of the snapshot
// or the property columns, so only the write itself is counted.
PyObject* label_write(const char* qualname, LabelWrite write, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* a[2];
  if (!bind_args({qualname, kIdLabel, 2}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  std::string label;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  if (!convert_text(a[1], "label", label)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] {
    return core::run_published_write(h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<void> {
      DADAVID_TRY(write(*h.storage, txn, id, label));
      rec.changes = 1;
      return {};
    });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace

DADAVID_FAST_METHOD(delete_node) {
  PyObject* a[1];
  if (!bind_args({"DadavID.delete_node", kLabelNodeId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&] {
    return core::run_published_write(h, [&](Txn& txn, core::WriteRecord& rec) -> CoreResult<void> {
      DADAVID_TRY(core::remove_node(*h.storage, txn, id));
      // The removal does not report which edges went with the node, so only
      // a full rebuild of the derived views absorbs it; this holds also when
      // no node had the id.
      rec.delta.needs_full_rebuild = true;
      rec.changes = 1;
      return {};
    });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(node_labels) {
  PyObject* a[1];
  if (!bind_args({"DadavID.node_labels", kLabelNodeId, 1}, args, nargs, kwnames, a)) return nullptr;
  uint64_t id = 0;
  if (!convert_u64(a[0], "id", id)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  auto names = without_gil([&]() -> PyResult<std::vector<std::string>> {
    return core::node_label_names(*h.storage, id);
  });
  if (!names.ok()) return raise(names.error());
  return texts_to_pylist(*names);
}

DADAVID_FAST_METHOD(add_label) {
  return label_write("DadavID.add_label", core::add_label_to_node, self, args, nargs, kwnames);
}

DADAVID_FAST_METHOD(remove_label) {
  return label_write("DadavID.remove_label", core::remove_label_from_node, self, args, nargs,
                     kwnames);
}

}  // namespace dadavid::python
