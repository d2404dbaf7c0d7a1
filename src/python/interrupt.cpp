// The interrupt hook of calls that run without the interpreter lock.
#include "python/interrupt.h"

#include <atomic>

namespace dadavid::python {
namespace {

// The ident of the interpreter's main thread, once looked up (0 before).
// Not a function-local static: its guard would be held while the lookup
// runs Python code, which may hand the interpreter lock to another thread;
// that thread, asking too, would wait on the guard with the lock held, and
// neither would go on. Threads that look it up at once all find the same.
std::atomic<unsigned long> main_ident{0};

unsigned long look_up_main_ident() {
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
}

// Whether the calling thread is the interpreter's main thread, the one
// signal handlers run on. Called with the interpreter lock held.
bool on_main_thread() {
  unsigned long ident = main_ident.load(std::memory_order_relaxed);
  if (ident == 0) {
    ident = look_up_main_ident();
    main_ident.store(ident, std::memory_order_relaxed);
  }
  return ident != 0 && PyThread_get_thread_ident() == ident;
}

// Run by the interpreter at its first check after the method returned, once
// the signal handlers of that check have run: the SIGINT taken from the
// call arrives again, for the next check.
int interrupt_again(void*) {
  PyErr_SetInterrupt();
  return 0;
}

}  // namespace

InterruptCheck::InterruptCheck() {
  if (on_main_thread())
    hook_ = CancelHook{&InterruptCheck::pending, this, nullptr, &InterruptCheck::arrived};
}

bool InterruptCheck::pending(void* context) {
  auto* check = static_cast<InterruptCheck*>(context);
  PyGILState_STATE gil = PyGILState_Ensure();
  check->raised_ = PyErr_CheckSignals() != 0;
  PyGILState_Release(gil);
  return check->raised_;
}

bool InterruptCheck::arrived(void*) {
  PyGILState_STATE gil = PyGILState_Ensure();
  // Taken to look, and noted again at once: the method's return hands it on.
  const bool got = PyOS_InterruptOccurred() != 0;
  if (got) PyErr_SetInterrupt();
  PyGILState_Release(gil);
  return got;
}

bool InterruptCheck::stopped(bool work_succeeded) {
  if (!raised_) return false;
  if (!work_succeeded) return true;
  PyErr_Clear();
  PyErr_SetInterrupt();
  return false;
}

void InterruptCheck::describe(const std::string& text) {
  if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) return;
  PyErr_Clear();
  PyErr_SetString(PyExc_KeyboardInterrupt, text.c_str());
}

PyObject* hand_on_late_interrupt(PyObject* result) {
  // Off the main thread there is no SIGINT to take: the main thread's
  // handler runs on its own.
  if (result == nullptr || !PyOS_InterruptOccurred()) return result;
  if (Py_AddPendingCall(&interrupt_again, nullptr) != 0) PyErr_SetInterrupt();
  return result;
}

}  // namespace dadavid::python
