// The one include of CPython's headers for the extension module. Everything
// here is built against the stable (limited) API of 3.11, so a single shared
// object serves every later interpreter; a function outside that API fails
// to compile instead of silently tying the build to one version.
#pragma once

#ifndef Py_LIMITED_API
#error "the extension module is built against the limited API only"
#endif

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace dadavid::python {

// The fast-call-with-keywords signature. CPython's own typedef for it is not
// part of the limited API, so the method table casts through this one.
using FastMethod = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames);

}  // namespace dadavid::python
