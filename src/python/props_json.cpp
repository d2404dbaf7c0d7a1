// The property-map argument check.
#include "python/props_json.h"

#include <string>

#include "cypher/value/property_values.h"
#include "json/reader.h"

namespace dadavid::python {

PyResult<json::Value> validate_props_json(std::string_view text) {
  auto value = json::read_json(text);
  if (!value.ok()) return err(value_error_from_message(value.error().text()));
  if (!value->is_object())
    return err(value_error_from_message(
        "props must be a JSON object, got " + std::string(json::kind_description(value->kind())) +
        "; a non-object would be stored but no property read or predicate could ever see it"));
  // Outside values never pass for the engine's own marked maps (NaN, nodes,
  // temporal values): the key that marks them is refused at any depth.
  if (cypher::holds_marker_key(*value))
    return err(value_error_from_message(
        "props may not hold a map with the key \"__type__\", which marks the database's own "
        "values (NaN, nodes, temporal values)"));
  for (const auto& m : value->as_object())
    if (auto kind = cypher::property_value_fault(m.value))
      return err(value_error_from_message("props: property '" + m.key + "' cannot hold " +
                                          std::string(*kind)));
  // A null property is no property, as a write statement stores it.
  json::drop_null_members(*value);
  return std::move(*value);
}

}  // namespace dadavid::python
