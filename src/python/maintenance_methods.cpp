// Maintenance methods: `set_thread_count`, the two `materialize_` methods,
// `backup`, `backup_compact` and the static `restore`. None of them takes the
// writer lock.
#include "core/columns/column_reads.h"
#include "core/graphblas/matrices_gate.h"
#include "core/stats/materialize.h"
#include "python/args.h"
#include "python/backup.h"
#include "python/db_object.h"
#include "python/gil.h"
#include "python/interrupt.h"
#include "python/methods.h"
#include "python/results.h"

namespace dadavid::python {

namespace {

constexpr const char* kN[] = {"n"};
constexpr const char* kPath[] = {"path"};
constexpr const char* kRestoreParams[] = {"snapshot_path", "destination_path"};

PyObject* backup_method(const char* qualname, bool compact, PyObject* self, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* a[1];
  if (!bind_args({qualname, kPath, 1}, args, nargs, kwnames, a)) return nullptr;
  std::string path;
  if (!convert_path(a[0], "path", path)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // Ctrl-C stops the copy up to the rename that puts it in place, and
  // removes it (python/interrupt.h).
  InterruptCheck interrupt;
  auto done = interrupt.run([&] { return backup_env(*h.storage, path, compact); });
  if (interrupt.stopped(done.ok())) return nullptr;  // the handler's exception is set
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace

DADAVID_FAST_METHOD(set_thread_count) {
  PyObject* a[1];
  if (!bind_args({"DadavID.set_thread_count", kN, 1}, args, nargs, kwnames, a)) return nullptr;
  int32_t n = 0;
  if (!convert_i32(a[0], "n", n)) return nullptr;
  const core::GraphHandle& h = handle_of(self);
  // Kept as the 32-bit pattern; readers take it back as signed, so a
  // negative count means the default rather than a huge one.
  auto done = without_gil([&]() -> PyResult<void> { return core::set_thread_count(h, n); });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_NOARGS_METHOD(materialize_edge_statistics) {
  const core::GraphHandle& h = handle_of(self);
  auto done = without_gil([&]() -> PyResult<void> { return core::materialize_edge_statistics(h); });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_NOARGS_METHOD(materialize_property_columns) {
  const core::GraphHandle& h = handle_of(self);
  // Only the node columns: the edge columns are built by their first reader.
  auto done = without_gil([&]() -> PyResult<void> {
    return core::with_current_columns(
        *h.storage, *h.node_columns,
        [](const core::PropertyColumns&) -> core::CoreResult<void> { return {}; });
  });
  if (!done.ok()) return raise(done.error());
  return none();
}

DADAVID_FAST_METHOD(backup) {
  return backup_method("DadavID.backup", false, self, args, nargs, kwnames);
}

DADAVID_FAST_METHOD(backup_compact) {
  return backup_method("DadavID.backup_compact", true, self, args, nargs, kwnames);
}

DADAVID_FAST_METHOD(restore) {
  PyObject* a[2];
  if (!bind_args({"DadavID.restore", kRestoreParams, 2}, args, nargs, kwnames, a)) return nullptr;
  std::string snapshot, destination;
  if (!convert_path(a[0], "snapshot_path", snapshot)) return nullptr;
  if (!convert_path(a[1], "destination_path", destination)) return nullptr;
  auto done = without_gil([&] { return restore_snapshot(snapshot, destination); });
  if (!done.ok()) return raise(done.error());
  return none();
}

}  // namespace dadavid::python
