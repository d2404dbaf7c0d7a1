// Building Python results.
#include "python/results.h"

namespace dadavid::python {

// Turns ids, texts and absent values into new Python references. The list builders create the list
// at full length, fill it by index and drop it whole if an element fails.
PyObject* ids_to_pylist(const std::vector<uint64_t>& ids) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(ids.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    PyObject* id = PyLong_FromUnsignedLongLong(ids[i]);
    // PyList_SetItem steals `id`, also when it fails.
    if (!id || PyList_SetItem(list, static_cast<Py_ssize_t>(i), id) < 0) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* texts_to_pylist(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* text = text_to_py(texts[i]);
    // Slots not yet filled are null, which list deallocation accepts, so releasing the list also
    // frees the elements already set.
    if (!text || PyList_SetItem(list, static_cast<Py_ssize_t>(i), text) < 0) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* text_to_py(std::string_view text) {
  // The explicit length keeps embedded zero bytes; invalid UTF-8 gives nullptr with the exception
  // set.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* optional_text_to_py(const std::optional<std::string>& text) {
  return text ? text_to_py(*text) : none();
}

PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

}  // namespace dadavid::python
