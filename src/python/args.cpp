// Argument binding and conversions.
#include "python/args.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "python/errors.h"
#include "python/props_json.h"

namespace dadavid::python {

namespace {

// The parameter index that a keyword names, or -1.
Py_ssize_t param_index(const Signature& sig, PyObject* key) {
  // A key that is not a `str` gives the same -1 as an unknown name; bind_keyword checks the key's
  // type again to choose the message.
  if (!PyUnicode_Check(key)) return -1;
  for (size_t i = 0; i < sig.params.size(); ++i)
    if (PyUnicode_CompareWithASCIIString(key, sig.params[i]) == 0)
      return static_cast<Py_ssize_t>(i);
  return -1;
}

// Returns false whatever happens, so a caller can report the error and leave in one statement.
bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
  PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional arguments (%zd given)",
               sig.qualname, static_cast<Py_ssize_t>(sig.params.size()), nargs);
  return false;
}

// Binds one keyword argument; `nargs` positional ones are already bound.
bool bind_keyword(const Signature& sig, PyObject* key, PyObject* value, Py_ssize_t nargs,
                  PyObject** out) {
  Py_ssize_t i = param_index(sig, key);
  if (i < 0) {
    if (PyUnicode_Check(key))
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.qualname,
                   key);
    else
      PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig.qualname);
    return false;
  }
  // A filled slot means the argument was given twice, and the index tells how. With nargs 2, slot
  // 1 was filled by position and the message says position 2; a filled slot 2 can only come from
  // an earlier keyword.
  if (out[i]) {
    if (i < nargs)
      PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                   sig.qualname, sig.params[i], i + 1);
    else
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.qualname,
                   sig.params[i]);
    return false;
  }
  // Stored without taking a reference: the slot is valid only while the caller's arguments live.
  out[i] = value;
  return true;
}

// Required parameters must come first in `params`, as only the first `required` slots are looked
// at. The first empty one is reported.
bool check_required(const Signature& sig, PyObject** out) {
  for (size_t i = 0; i < sig.required; ++i) {
    if (!out[i]) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", sig.qualname,
                   sig.params[i], static_cast<Py_ssize_t>(i + 1));
      return false;
    }
  }
  return true;
}

// Passes `ok` through and adds the parameter note on failure only, so a failing conversion must
// have its exception set before it gets here.
bool noted(bool ok, const char* name) {
  if (!ok) add_param_note(name);
  return ok;
}

bool labels_error() {
  PyErr_SetString(PyExc_ValueError, "labels must be a string or a list of strings");
  return false;
}

// A `str` as UTF-8, or false with no exception left pending.
bool label_text(PyObject* o, std::string& out) {
  if (!PyUnicode_Check(o)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  // A `str` with a lone surrogate has no UTF-8 form. The encoding error is dropped so that
  // read_labels reports its one ValueError instead.
  if (!data) {
    PyErr_Clear();
    return false;
  }
  // The explicit size keeps a NUL inside the text; reading up to the terminator would cut the
  // label there.
  out.assign(data, static_cast<size_t>(size));
  return true;
}

// `PySequence_Check`, or an instance of collections.abc.Sequence.
bool is_sequence(PyObject* o) {
  if (PySequence_Check(o)) return true;
  // Reached by classes without item access that are registered as a Sequence. Any failure on this
  // path is cleared and counts as "not a sequence", so callers never find an exception pending.
  PyObject* abc = PyImport_ImportModule("collections.abc");
  if (!abc) {
    PyErr_Clear();
    return false;
  }
  PyObject* seq = PyObject_GetAttrString(abc, "Sequence");
  Py_DECREF(abc);
  if (!seq) {
    PyErr_Clear();
    return false;
  }
  int is = PyObject_IsInstance(o, seq);
  Py_DECREF(seq);
  if (is < 0) PyErr_Clear();
  return is > 0;
}

}  // namespace

bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out) {
  const auto count = static_cast<Py_ssize_t>(sig.params.size());
  // Emptied before anything is bound: bind_keyword takes a non-null slot for a duplicate, and
  // check_required takes a null one for a missing argument.
  for (Py_ssize_t i = 0; i < count; ++i) out[i] = nullptr;
  // Must come before the copy, since `out` is only filled for `count` parameters and more
  // positional arguments would run past it.
  if (nargs > count) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    // In the fast-call convention the keyword values follow the positional ones in `args`. For
    // f(1, 2, c=3), nargs is 2, kwnames is ("c",) and the value 3 is args[2].
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!bind_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs + k], nargs, out))
        return false;
  }
  return check_required(sig, out);
}

bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const auto count = static_cast<Py_ssize_t>(sig.params.size());
  for (Py_ssize_t i = 0; i < count; ++i) out[i] = nullptr;
  // Either container may be null here, meaning no arguments of that sort.
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (nargs > count) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!bind_keyword(sig, key, value, nargs, out)) return false;
  }
  return check_required(sig, out);
}

bool read_u64(PyObject* o, uint64_t& out) {
  // Takes an int or an object with `__index__`; a float is a TypeError rather than being
  // truncated. The result is a new reference, released once the value is read.
  PyObject* index = PyNumber_Index(o);
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  // All ones is both the error mark and the valid value 2^64-1, so only a pending exception tells
  // them apart.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = v;
  return true;
}

namespace {

// The UTF-8 text of a `str`, owned by the object and valid while it lives.
bool text_view(PyObject* o, const char* name, std::string_view& out) {
  if (!PyUnicode_Check(o)) {
    PyObject* type_name = PyType_GetName(Py_TYPE(o));
    if (!type_name) return false;
    PyErr_Format(PyExc_TypeError, "argument '%s' must be str, not %U", name, type_name);
    Py_DECREF(type_name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  // Unlike in label_text, the encoding error stays pending and reaches the caller.
  if (!data) return false;
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

}  // namespace

bool read_text(PyObject* o, const char* name, std::string& out) {
  std::string_view text;
  if (!text_view(o, name, text)) return false;
  out.assign(text);
  return true;
}

bool read_labels(PyObject* o, std::vector<std::string>& out) {
  out.clear();
  std::string label;
  // Tested before the sequence case: a `str` is a sequence too, and "Person" would otherwise
  // become six one-letter labels.
  if (PyUnicode_Check(o)) {
    if (!label_text(o, label)) return labels_error();
    out.push_back(std::move(label));
    return true;
  }
  if (!is_sequence(o)) return labels_error();
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    PyErr_Clear();
    return labels_error();
  }
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A new reference, released after its text is copied. A sequence that shrinks during the loop
    // fails here and gives the labels error.
    PyObject* item = PySequence_GetItem(o, i);
    if (!item) {
      PyErr_Clear();
      return labels_error();
    }
    bool ok = label_text(item, label);
    Py_DECREF(item);
    if (!ok) return labels_error();
    // The moved-from `label` is reused safely because label_text assigns its whole content on
    // success.
    out.push_back(std::move(label));
  }
  return true;
}

bool convert_u64(PyObject* o, const char* name, uint64_t& out) {
  return noted(read_u64(o, out), name);
}

bool convert_optional_u64(PyObject* o, const char* name, uint64_t& out) {
  if (!o || o == Py_None) return true;
  return convert_u64(o, name, out);
}

namespace {

// The integer protocol's signed 64-bit reading, then the range check; a value
// outside [lo, hi] is the OverflowError of a narrowing conversion.
bool read_i64_in(PyObject* o, long long lo, long long hi, long long& out) {
  PyObject* index = PyNumber_Index(o);
  if (!index) return false;
  long long v = PyLong_AsLongLong(index);
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) return false;
  // For a u8, 300 and -1 both fit the 64-bit reading and are refused here; 2^63 already failed
  // above, also with an OverflowError.
  if (v < lo || v > hi) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = v;
  return true;
}

}  // namespace

bool convert_i32(PyObject* o, const char* name, int32_t& out) {
  long long v = 0;
  if (!read_i64_in(o, INT32_MIN, INT32_MAX, v)) return noted(false, name);
  out = static_cast<int32_t>(v);
  return true;
}

bool convert_u8(PyObject* o, const char* name, uint8_t& out) {
  long long v = 0;
  if (!read_i64_in(o, 0, UINT8_MAX, v)) return noted(false, name);
  out = static_cast<uint8_t>(v);
  return true;
}

bool convert_u32(PyObject* o, const char* name, uint32_t& out) {
  long long v = 0;
  if (!read_i64_in(o, 0, UINT32_MAX, v)) return noted(false, name);
  out = static_cast<uint32_t>(v);
  return true;
}

bool convert_f32(PyObject* o, const char* name, float& out) {
  double d = PyFloat_AsDouble(o);
  if (d == -1.0 && PyErr_Occurred()) return noted(false, name);
  out = static_cast<float>(d);
  return true;
}

bool convert_f32_list(PyObject* o, const char* name, std::vector<float>& out) {
  if (PyUnicode_Check(o) || !is_sequence(o)) {
    PyErr_Format(PyExc_TypeError, "%s must be a sequence of numbers", name);
    return noted(false, name);
  }
  PyObject* it = PyObject_GetIter(o);
  if (!it) return noted(false, name);
  // Cleared only now, so a non-sequence leaves `out` as it was. A bad element later leaves the
  // components before it in `out`.
  out.clear();
  while (PyObject* item = PyIter_Next(it)) {
    double d = PyFloat_AsDouble(item);
    // Finiteness is tested after narrowing: 1e39 is a finite double but an infinite 32-bit float,
    // so it is refused as well.
    const bool converted = !(d == -1.0 && PyErr_Occurred());
    // A NaN or infinite component has no distance to anything: ranked by
    // it, every search would go wrong. It is refused with its position.
    if (converted && !std::isfinite(static_cast<float>(d)))
      PyErr_Format(PyExc_ValueError, "%s[%zu] must be a finite number, got %R", name, out.size(),
                   item);
    // Released only after the message above has printed the item with %R. The check that follows
    // catches both a failed conversion and a refused component.
    Py_DECREF(item);
    if (PyErr_Occurred()) {
      Py_DECREF(it);
      return noted(false, name);
    }
    out.push_back(static_cast<float>(d));
  }
  Py_DECREF(it);
  // PyIter_Next returns null at the end and on an error alike; a pending exception means the
  // iteration broke off.
  if (PyErr_Occurred()) return noted(false, name);
  return true;
}

bool convert_bool(PyObject* o, const char* name, bool& out) {
  bool is_numpy_bool = false;
  if (!PyBool_Check(o)) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    PyObject* tname = PyObject_GetAttrString(type, "__name__");
    // The numpy scalar is recognised by its type's module and name, so numpy need not be imported.
    // Both names it uses for the type are accepted.
    if (module && tname && PyUnicode_Check(module) && PyUnicode_Check(tname)) {
      is_numpy_bool = PyUnicode_CompareWithASCIIString(module, "numpy") == 0 &&
                      (PyUnicode_CompareWithASCIIString(tname, "bool_") == 0 ||
                       PyUnicode_CompareWithASCIIString(tname, "bool") == 0);
    }
    Py_XDECREF(module);
    Py_XDECREF(tname);
    // Drops what a failed attribute lookup left behind, or an accepted value would return true
    // with an exception pending.
    PyErr_Clear();
    // Truthiness is not enough: 1, "yes" and None end here with a TypeError.
    if (!is_numpy_bool) {
      PyErr_Format(PyExc_TypeError, "%s must be a bool", name);
      return noted(false, name);
    }
  }
  int truth = PyObject_IsTrue(o);
  if (truth < 0) return noted(false, name);
  out = truth != 0;
  return true;
}

bool convert_text(PyObject* o, const char* name, std::string& out) {
  return noted(read_text(o, name, out), name);
}

bool convert_optional_text(PyObject* o, const char* name, std::optional<std::string>& out) {
  if (!o || o == Py_None) return true;
  // Read into a local first, so `out` is set only when the conversion succeeds.
  std::string text;
  if (!convert_text(o, name, text)) return false;
  out = std::move(text);
  return true;
}

bool convert_path(PyObject* o, const char* name, std::string& out) {
  if (!read_text(o, name, out)) return noted(false, name);
  if (std::memchr(out.data(), '\0', out.size())) {
    PyErr_SetString(PyExc_ValueError, "embedded null character in path");
    return noted(false, name);
  }
  return true;
}

bool convert_labels(PyObject* o, const char* name, std::vector<std::string>& out) {
  return noted(read_labels(o, out), name);
}

bool check_props(std::string_view text, json::Value& out) {
  auto map = validate_props_json(text);
  if (!map.ok()) {
    raise(map.error());
    return false;
  }
  out = std::move(*map);
  return true;
}

bool read_props(PyObject* o, const char* name, json::Value& out) {
  std::string_view text;
  // The view borrows the text held by `o`, which outlives this call, so the JSON is checked
  // without a copy.
  return text_view(o, name, text) && check_props(text, out);
}

bool convert_props(PyObject* o, const char* name, json::Value& out) {
  return noted(read_props(o, name, out), name);
}

}  // namespace dadavid::python
