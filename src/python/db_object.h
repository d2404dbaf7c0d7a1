// The `DadavID` class: its instance layout, its type object and the access
// to an instance's graph handle.
//
// An instance is the object header and one shared `GraphHandle`, set by
// `__new__` before the object is visible to Python and never changed after.
// Every part of the handle that changes carries its own lock, so the
// instance needs none and may be used from many threads at once.
#pragma once

#include <memory>

#include "core/graph_handle.h"
#include "python/py.h"

namespace dadavid::python {

struct DbObject {
  PyObject_HEAD std::shared_ptr<core::GraphHandle> handle;
};

inline const core::GraphHandle& handle_of(PyObject* self) {
  return *reinterpret_cast<DbObject*>(self)->handle;
}

// False for an instance that a forked child inherited from its parent.
inline bool handle_in_this_process(PyObject* self) {
  return handle_of(self).storage->env->in_this_process();
}

// The class object, built by PyType_FromSpec on first use and kept for
// the life of the process. A new reference, or nullptr with the exception set.
PyObject* db_type();

// `__new__` (open.cpp).
PyObject* db_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs);

}  // namespace dadavid::python
