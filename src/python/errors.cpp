// Conversion of errors to Python exceptions.
#include "python/errors.h"

namespace dadavid::python {

PyError core_error_to_pyerr(const core::CoreError& e) {
  return PyError(e);
}

PyError json_error_to_pyerr(const json::ReadError& e) {
  return {PyError::Type::Runtime, e.text()};
}

PyError msgpack_error_to_pyerr(const core::msgpack::DecodeError& e) {
  return {PyError::Type::Runtime, e.text};
}

PyError value_error_from_message(std::string text) {
  return {PyError::Type::Value, std::move(text)};
}

PyError internal_error(const char* what) {
  return {PyError::Type::Runtime, std::string("internal error: ") + what};
}

PyObject* raise(const PyError& e) {
  PyObject* type = e.type == PyError::Type::Value ? PyExc_ValueError : PyExc_RuntimeError;
  // Texts quote stored names; a damaged one must still produce an exception.
  PyObject* text =
      PyUnicode_DecodeUTF8(e.text.data(), static_cast<Py_ssize_t>(e.text.size()), "replace");
  if (!text) return nullptr;
  PyErr_SetObject(type, text);
  Py_DECREF(text);
  return nullptr;
}

void add_param_note(const char* name) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return;
  // Notes live on exception instances; the fetched value may still be a
  // bare argument.
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* add_note = value ? PyObject_GetAttrString(value, "add_note") : nullptr;
  if (add_note) {
    PyObject* note = PyUnicode_FromFormat("while processing '%s'", name);
    PyObject* done = note ? PyObject_CallFunctionObjArgs(add_note, note, nullptr) : nullptr;
    Py_XDECREF(done);
    Py_XDECREF(note);
    Py_DECREF(add_note);
  }
  // A failure to add the note must not replace the original exception.
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

}  // namespace dadavid::python
