// Running database work with the interpreter lock released.
//
// The work must not touch any Python object. Whatever it throws is caught
// here, before the lock is taken back, and becomes an error value; so the
// caller always gets the lock back and a result to act on.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <type_traits>

#include "python/errors.h"
#include "python/py.h"

namespace dadavid::python {

// `work` returns a `PyResult<T>` (or a result whose error converts to
// `PyError`); so does this.
template <class F>
auto without_gil(F&& work) {
  using R = std::invoke_result_t<F>;
  using T = typename R::value_type;
  std::optional<PyResult<T>> result;
  PyThreadState* state = PyEval_SaveThread();
  try {
    result.emplace(work());
  } catch (const std::bad_alloc&) {
    result.emplace(err(PyError(PyError::Type::Runtime, "out of memory while running the call")));
  } catch (const std::exception& e) {
    result.emplace(err(internal_error(e.what())));
  } catch (...) {
    result.emplace(err(internal_error("unknown exception")));
  }
  PyEval_RestoreThread(state);
  return std::move(*result);
}

}  // namespace dadavid::python
