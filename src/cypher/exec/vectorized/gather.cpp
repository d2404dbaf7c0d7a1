// Column gathers and the message of a failed read.
#include "cypher/exec/vectorized/gather.h"

#include "cypher/eval/messages.h"

namespace dadavid::cypher {

std::string property_error_to_string(const core::CoreError& e) {
  if (e.kind == core::CoreErrorKind::NodeNotFound) return msg::node_not_found(e.id);
  return e.message();
}

// Values line up with `ids` by position, repeats included, so callers index both with the same row
// number.
Result<std::vector<Value>, std::string> gather_stage_property(const core::GraphHandle& graph,
                                                              const std::vector<uint64_t>& ids,
                                                              std::string_view key) {
  // No ids means no read, so an empty stage cannot fail here.
  if (ids.empty()) return std::vector<Value>{};
  auto r = core::gather_node_property(graph, ids, key);
  if (!r.ok()) return err(property_error_to_string(r.error()));
  return std::move(r).value();
}

Result<core::DictGather, std::string> gather_stage_property_dict(const core::GraphHandle& graph,
                                                                 const std::vector<uint64_t>& ids,
                                                                 std::string_view key) {
  // The empty result has neither codes nor values and must not be indexed; column_grouping's row
  // loop does not run over an empty stage.
  if (ids.empty()) return core::DictGather{};
  auto r = core::gather_node_property_dict(graph, ids, key);
  if (!r.ok()) return err(property_error_to_string(r.error()));
  // Moved out of the result, so the codes and values are not copied.
  return std::move(r).value();
}

}  // namespace dadavid::cypher
