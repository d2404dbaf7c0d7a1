// The property-map argument check.
#include "python/props_json.h"

#include <string>

#include "json/reader.h"

namespace dadavid::python {

PyResult<json::Value> validate_props_json(std::string_view text) {
  auto value = json::read_json(text);
  if (!value.ok()) return err(value_error_from_message(value.error().text()));
  if (!value->is_object())
    return err(value_error_from_message(
        "props must be a JSON object, got " + std::string(json::kind_description(value->kind())) +
        "; a non-object would be stored but no property read or predicate could ever see it"));
  // A null property is no property, as a write statement stores it.
  json::drop_null_members(*value);
  return std::move(*value);
}

}  // namespace dadavid::python
