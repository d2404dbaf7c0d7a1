// The property-map argument check.
#include "python/props_json.h"

#include <string>

#include "cypher/value/property_values.h"
#include "cypher/value/runtime_value.h"
#include "cypher/value/value_limits.h"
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
  // temporal values): the key that marks them is refused at any depth. They
  // are bounded as a statement's values are, so that every stored value is
  // one a query can read and return.
  if (auto over = cypher::value_over_limit(*value))
    return err(value_error_from_message("props: " + *over));
  if (value->find(cypher::kTypeKey) != nullptr)
    return err(value_error_from_message(cypher::marker_key_text("props")));
  for (const auto& m : value->as_object()) {
    auto fault = cypher::outside_value_fault(m.value);
    if (!fault) continue;
    if (fault->kind == cypher::OutsideValueFault::Kind::MarkerKey)
      return err(value_error_from_message(cypher::marker_key_text("props")));
    return err(value_error_from_message("props: property '" + m.key + "': " + fault->text));
  }
  // A null property is no property, as a write statement stores it.
  json::drop_null_members(*value);
  return std::move(*value);
}

}  // namespace dadavid::python
