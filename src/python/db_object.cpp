// The `DadavID` heap type and the release of an instance.
#include "python/db_object.h"

#include <new>

#include "python/methods.h"

namespace dadavid::python {

namespace {

constexpr const char kClassDoc[] =
    "DadavID(path, map_size_gb=None)\n--\n\n"
    "Python-facing handle for an DadavID graph database.";

void db_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* obj = reinterpret_cast<DbObject*>(self);
  // Dropping the last holder closes the environment; let other threads run
  // meanwhile.
  PyThreadState* state = PyEval_SaveThread();
  obj->handle.~shared_ptr();
  PyEval_RestoreThread(state);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  // Instances of heap types own a reference to their type.
  Py_DECREF(type);
}

PyObject* build_type() {
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(kClassDoc)},
      {Py_tp_base, &PyBaseObject_Type},
      {Py_tp_dealloc, reinterpret_cast<void*>(db_dealloc)},
      {Py_tp_methods, method_table()},
      {Py_tp_new, reinterpret_cast<void*>(db_new)},
      {0, nullptr},
  };
  // No flags: the class cannot be subclassed and is not tracked by the
  // cyclic collector (an instance holds no Python objects).
  PyType_Spec spec = {"builtins.DadavID", static_cast<int>(sizeof(DbObject)), 0, 0, slots};
  return PyType_FromSpec(&spec);
}

}  // namespace

PyObject* db_type() {
  // Built under the interpreter lock, once per process.
  static PyObject* type = nullptr;
  if (!type) type = build_type();
  Py_XINCREF(type);
  return type;
}

}  // namespace dadavid::python
