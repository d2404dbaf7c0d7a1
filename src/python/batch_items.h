// The items of a batch argument (`add_nodes`, `add_edges`): read with the
// interpreter lock held, checked one by one in the documented order, the
// first failure raised with the note naming "items" and every item checked
// before any write begins.
//
// Parsing the props texts is most of the checking. When the argument is a
// list or a tuple, iterating it runs no Python code, so reading items past
// one whose props are bad has no effect the caller could see: the props
// texts are then only kept (their str objects held) and parsed by `finish`
// with the interpreter lock released, and the failure of the first bad item
// is raised as though reading had stopped there. An item whose other parts
// may run Python code when read (a label sequence of another type, an id
// with its own __index__) first has the texts kept so far parsed, so that
// code runs only where it always ran.
#pragma once

#include <string_view>
#include <vector>

#include "json/value.h"
#include "python/errors.h"
#include "python/py.h"

namespace dadavid::python {

class BatchProps {
 public:
  explicit BatchProps(PyObject* items);
  // Needs the interpreter lock: it lets go of the kept texts.
  ~BatchProps();
  BatchProps(const BatchProps&) = delete;
  BatchProps& operator=(const BatchProps&) = delete;

  // The props text of the item now being read, for `out`: checked at once,
  // or kept. False with the exception set.
  bool take(PyObject* text, json::Value& out);
  // Before reading something that may run Python code: checks the texts
  // kept so far. False with the exception set.
  bool settle() { return check_kept(false); }
  // After the last item: checks the kept texts, the interpreter lock
  // released meanwhile. False with the exception set.
  bool finish() { return check_kept(true); }

 private:
  struct Kept {
    std::string_view text;  // owned by `owner`
    PyObject* owner;
    json::Value* out;
  };
  bool check_kept(bool release);

  bool defer_;
  std::vector<Kept> kept_;
};

// Takes every item of `items` in turn and reads it with `read_item`
// (PyObject*, T&, BatchProps&) -> bool, which passes the props text to
// `BatchProps::take`; then finishes the props. An exception of the
// iteration itself passes unchanged; a failed item gets the note.
template <class T, class F>
bool read_batch_items(PyObject* items, F&& read_item, std::vector<T>& out) {
  BatchProps props(items);
  PyObject* iter = PyObject_GetIter(items);
  if (!iter) return false;
  // `take` keeps pointers into `out`, so it must not move.
  if (PyList_CheckExact(items)) out.reserve(static_cast<size_t>(PyList_Size(items)));
  if (PyTuple_CheckExact(items)) out.reserve(static_cast<size_t>(PyTuple_Size(items)));
  bool ok = true;
  size_t read = 0;
  while (PyObject* item = PyIter_Next(iter)) {
    // Reading runs with the interpreter lock held, where no signal handler
    // runs by itself: Ctrl-C is looked for between items, before anything
    // is written.
    if (++read % 4096 == 0 && PyErr_CheckSignals() != 0) {
      Py_DECREF(item);
      Py_DECREF(iter);
      return false;
    }
    if (out.size() == out.capacity() && !props.settle()) {
      Py_DECREF(item);
      ok = false;
      break;
    }
    T& value = out.emplace_back();
    ok = read_item(item, value, props);
    Py_DECREF(item);
    if (!ok) {
      // An earlier item's bad props come first.
      PyObject *type, *exc, *tb;
      PyErr_Fetch(&type, &exc, &tb);
      if (props.settle()) {
        PyErr_Restore(type, exc, tb);
      } else {
        Py_XDECREF(type);
        Py_XDECREF(exc);
        Py_XDECREF(tb);
      }
      break;
    }
  }
  Py_DECREF(iter);
  // The iteration's own failure; only other iterables than lists and
  // tuples fail so, and their props were checked as they came.
  if (ok && PyErr_Occurred()) return false;
  if (ok) ok = props.finish();
  if (!ok) add_param_note("items");
  return ok;
}

}  // namespace dadavid::python
