// Errors on their way to Python. Database work runs without the interpreter
// lock, so its failures travel as `PyError` values and become exceptions only
// at the boundary, after the lock is taken back (`raise`).
//
// The exception types are CPython's own: the module defines none.
#pragma once

#include <string>

#include "base/result.h"
#include "core/errors.h"
#include "core/msgpack/errors.h"
#include "json/reader.h"
#include "python/py.h"

namespace dadavid::python {

struct PyError {
  enum class Type { Runtime, Value };
  Type type = Type::Runtime;
  std::string text;

  PyError() = default;
  PyError(Type t, std::string s) : type(t), text(std::move(s)) {}
  // Store failures convert implicitly, so DADAVID_TRY carries them through.
  PyError(const core::CoreError& e) : type(Type::Runtime), text(e.message()) {}
};

template <class T>
using PyResult = Result<T, PyError>;

PyError core_error_to_pyerr(const core::CoreError& e);
// A JSON reader failure of something that is not an argument.
PyError json_error_to_pyerr(const json::ReadError& e);
// A property blob that does not decode: the decoder's own text.
PyError msgpack_error_to_pyerr(const core::msgpack::DecodeError& e);
PyError value_error_from_message(std::string text);
// A C++ exception that escaped the database work.
PyError internal_error(const char* what);

// Sets `e` as the pending Python exception and returns nullptr, for
// `return raise(e);` in an entry point. Needs the interpreter lock.
PyObject* raise(const PyError& e);

// Adds the note "while processing '<name>'" to the pending exception. Where
// the exception cannot take notes it is left as it is.
void add_param_note(const char* name);

}  // namespace dadavid::python
