// `DadavID(path, map_size_gb=None)`: opening a database directory and
// building the object that holds its handle.
#include <new>

#include "core/graph_handle.h"
#include "cypher/exec/statement/engine_threads.h"
#include "python/args.h"
#include "python/db_object.h"
#include "python/errors.h"
#include "python/gil.h"

namespace dadavid::python {

namespace {
constexpr const char* kParams[] = {"path", "map_size_gb"};
constexpr Signature kSignature{"DadavID", kParams, 1};
}  // namespace

static PyObject* db_new_body(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  if (!bind_args(kSignature, args, kwargs, a)) return nullptr;
  std::string path;
  core::OpenOptions options;  // 1 GiB unless given
  if (!convert_path(a[0], "path", path)) return nullptr;
  if (!convert_optional_u64(a[1], "map_size_gb", options.map_size_gb)) return nullptr;

  auto handle = without_gil([&]() -> PyResult<std::shared_ptr<core::GraphHandle>> {
    // The threads every statement may use start here, before any statement
    // (cypher/exec/statement/engine_threads.h); a new handle's thread count
    // is the default.
    cypher::start_engine_threads(0);
    return core::open_graph(path, options);
  });
  if (!handle.ok()) return raise(handle.error());

  auto base_new = reinterpret_cast<newfunc>(PyType_GetSlot(&PyBaseObject_Type, Py_tp_new));
  PyObject* no_args = PyTuple_New(0);
  if (!no_args) return nullptr;
  PyObject* self = base_new(cls, no_args, nullptr);
  Py_DECREF(no_args);
  if (!self) return nullptr;  // the handle is dropped on return
  new (&reinterpret_cast<DbObject*>(self)->handle)
      std::shared_ptr<core::GraphHandle>(std::move(*handle));
  return self;
}

PyObject* db_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  try {
    return db_new_body(cls, args, kwargs);
  } catch (const std::exception& e) {
    return raise(internal_error(e.what()));
  } catch (...) {
    return raise(internal_error("unknown exception"));
  }
}

}  // namespace dadavid::python
