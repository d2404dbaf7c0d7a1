// The interrupt hook of calls that run without the interpreter lock.
#include "python/interrupt.h"

namespace dadavid::python {
namespace {

// Whether the calling thread is the interpreter's main thread, the one
// signal handlers run on. Called with the interpreter lock held.
bool on_main_thread() {
  static const unsigned long main_ident = [] {
    unsigned long ident = 0;
    if (PyObject* threading = PyImport_ImportModule("threading")) {
      if (PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr)) {
        if (PyObject* id = PyObject_GetAttrString(main, "ident")) {
          ident = PyLong_AsUnsignedLong(id);
          Py_DECREF(id);
        }
        Py_DECREF(main);
      }
      Py_DECREF(threading);
    }
    PyErr_Clear();
    return ident;
  }();
  return main_ident != 0 && PyThread_get_thread_ident() == main_ident;
}

}  // namespace

InterruptCheck::InterruptCheck() {
  if (on_main_thread()) hook_ = CancelHook{&InterruptCheck::pending, this};
}

bool InterruptCheck::pending(void* context) {
  auto* check = static_cast<InterruptCheck*>(context);
  PyGILState_STATE gil = PyGILState_Ensure();
  check->raised_ = PyErr_CheckSignals() != 0;
  PyGILState_Release(gil);
  return check->raised_;
}

bool InterruptCheck::finish(bool work_succeeded) {
  if (!raised_) return false;
  if (!work_succeeded) return true;
  PyErr_Clear();
  PyErr_SetInterrupt();
  return false;
}

}  // namespace dadavid::python
