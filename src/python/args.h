// Hand-written argument binding and conversion for the module's methods.
//
// CPython's argument-parsing helpers are outside the limited API, so the
// binding of positional and keyword arguments to parameters is done here,
// over the fast-call convention (and over a tuple and a dict for `__new__`).
// Every parameter may be given by position or by name.
//
// The conversions return false with a Python exception set; the `convert_`
// forms also add the note "while processing '<name>'" naming the parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "python/errors.h"
#include "python/py.h"

namespace dadavid::python {

struct Signature {
  // "DadavID.add_node", as the binding errors name the method.
  const char* qualname;
  std::span<const char* const> params;
  size_t required;
};

// Fills out[i] with the argument for params[i], or nullptr for an omitted
// optional parameter. Binding errors raise TypeError.
bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out);
bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// Raw conversions, without a note.
bool read_u64(PyObject* o, uint64_t& out);
bool read_text(PyObject* o, const char* name, std::string& out);
// A label or a sequence of labels; any failure is the labels ValueError.
bool read_labels(PyObject* o, std::vector<std::string>& out);
// `validate_props_json` on `text`, raising its ValueError.
bool check_props(std::string_view text, json::Value& out);
// A `str` holding a JSON object.
bool read_props(PyObject* o, const char* name, json::Value& out);

bool convert_u64(PyObject* o, const char* name, uint64_t& out);
// An absent (nullptr) or None argument leaves `out` unchanged.
bool convert_optional_u64(PyObject* o, const char* name, uint64_t& out);
// Integers read as signed 64-bit first; outside the type's range (negative
// values included for the unsigned ones) they raise OverflowError.
bool convert_i32(PyObject* o, const char* name, int32_t& out);
bool convert_u8(PyObject* o, const char* name, uint8_t& out);
bool convert_u32(PyObject* o, const char* name, uint32_t& out);
// A number through the float protocol, rounded to the nearest 32-bit float
// (a magnitude beyond its range becomes an infinity).
bool convert_f32(PyObject* o, const char* name, float& out);
bool convert_text(PyObject* o, const char* name, std::string& out);
// An absent (nullptr) or None argument leaves `out` empty.
bool convert_optional_text(PyObject* o, const char* name, std::optional<std::string>& out);
// Text that names a file or directory: a NUL inside it raises ValueError,
// since the operating system would silently stop at it.
bool convert_path(PyObject* o, const char* name, std::string& out);
bool convert_labels(PyObject* o, const char* name, std::vector<std::string>& out);
// A sequence (not a `str`) of numbers, each read through the float protocol
// and rounded to the nearest 32-bit float.
bool convert_f32_list(PyObject* o, const char* name, std::vector<float>& out);
// A `bool` or a numpy boolean scalar.
bool convert_bool(PyObject* o, const char* name, bool& out);
// A `str` holding a JSON object, checked by `validate_props_json`.
bool convert_props(PyObject* o, const char* name, json::Value& out);

}  // namespace dadavid::python
