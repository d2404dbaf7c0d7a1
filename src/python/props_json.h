// `validate_props_json`: the check every property-map argument passes before
// a write begins. Only a JSON object can be stored as a property map: any
// other value would be stored but never seen by a property read. Any JSON
// document is a property value (lists of maps included), within the limits
// of one value and without the key that marks the database's own values.
#pragma once

#include <string_view>

#include "json/value.h"
#include "python/errors.h"

namespace dadavid::python {

// The object `text` holds without its null-valued keys, or a ValueError: the reader's error text
// (with its position; deeper than json::kMaxValueDepth is one of them), or "props must be a JSON
// object, got <kind>; ...".
PyResult<json::Value> validate_props_json(std::string_view text);

}  // namespace dadavid::python
