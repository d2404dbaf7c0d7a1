// The module `dadavid`: its definition (multi-phase initialization) and its
// execution step, which adds `__version__` and the class and lists both in
// `__all__`. Nothing else runs at import.
#include "python/db_object.h"
#include "python/py.h"

namespace dadavid::python {

namespace {

constexpr const char kVersion[] = "0.1.0-alpha.19";

// Appends `name` to the module's `__all__` (creating the list when missing)
// and sets the attribute. Steals nothing: `value` stays the caller's.
int add_name(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      return -1;
    }
  }
  PyObject* key = PyUnicode_FromString(name);
  int rc = key ? PyList_Append(all, key) : -1;
  Py_XDECREF(key);
  Py_DECREF(all);
  if (rc < 0) return -1;
  return PyObject_SetAttrString(module, name, value);
}

int exec_module(PyObject* module) {
  PyObject* version = PyUnicode_FromString(kVersion);
  if (!version) return -1;
  int rc = add_name(module, "__version__", version);
  Py_DECREF(version);
  if (rc < 0) return -1;
  PyObject* type = db_type();
  if (!type) return -1;
  rc = add_name(module, "DadavID", type);
  Py_DECREF(type);
  return rc;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "dadavid", nullptr, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace dadavid::python

PyMODINIT_FUNC PyInit_dadavid(void) {
  return PyModuleDef_Init(&dadavid::python::module_def);
}
