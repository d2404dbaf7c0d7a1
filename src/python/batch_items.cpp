// Kept props texts of a batch and their checking.
#include "python/batch_items.h"

#include "python/args.h"
#include "python/gil.h"
#include "python/props_json.h"

namespace dadavid::python {

BatchProps::BatchProps(PyObject* items)
    : defer_(PyList_CheckExact(items) || PyTuple_CheckExact(items)) {}

BatchProps::~BatchProps() {
  for (const Kept& k : kept_) Py_DECREF(k.owner);
}

bool BatchProps::take(PyObject* text, json::Value& out) {
  if (!defer_) return read_props(text, "props", out);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (!data) return false;
  Py_INCREF(text);
  kept_.push_back(Kept{std::string_view(data, static_cast<size_t>(size)), text, &out});
  return true;
}

bool BatchProps::check_kept(bool release) {
  if (kept_.empty()) return true;
  // The first failure by item order is the one reported; nothing after it
  // needs parsing.
  auto parse_all = [&]() -> PyResult<void> {
    for (const Kept& k : kept_) *k.out = DADAVID_TRY(validate_props_json(k.text));
    return {};
  };
  PyResult<void> parsed = release ? without_gil(parse_all) : parse_all();
  for (const Kept& k : kept_) Py_DECREF(k.owner);
  kept_.clear();
  if (!parsed.ok()) {
    raise(parsed.error());
    return false;
  }
  return true;
}

}  // namespace dadavid::python
