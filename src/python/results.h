// Python result objects built from the database's values. All need the
// interpreter lock and return a new reference or nullptr with the exception
// set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/py.h"

namespace dadavid::python {

// A list created at its final length and filled in order.
PyObject* ids_to_pylist(const std::vector<uint64_t>& ids);
PyObject* texts_to_pylist(const std::vector<std::string>& texts);
PyObject* text_to_py(std::string_view text);
// The text, or None when absent.
PyObject* optional_text_to_py(const std::optional<std::string>& text);
PyObject* none();

}  // namespace dadavid::python
