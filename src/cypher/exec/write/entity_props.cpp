// Read, change one key, write back, refresh the overlay.
#include "cypher/exec/write/entity_props.h"

#include "core/overlay/write_overlay.h"
#include "core/store/props_update.h"
#include "core/store/reads.h"
#include "core/store/records.h"

namespace dadavid::cypher {
namespace {

template <class Rec>
Result<Value, std::string> record_props(core::CoreResult<std::optional<Rec>> rec,
                                        std::string_view missing, uint64_t id) {
  if (!rec.ok()) return err(rec.error().message());
  if (!*rec) return err(std::string(missing) + std::to_string(id));
  return props_from_blob((*rec)->props);
}

}  // namespace

Result<Value, std::string> props_from_blob(std::string_view blob) {
  if (blob.empty()) return Value::empty_object();
  auto decoded = core::decode_props(blob);
  if (!decoded.ok()) return err(core::CoreError(decoded.error()).message());
  if (!decoded->is_object()) return Value::empty_object();
  return std::move(decoded).value();
}

Result<void, std::string> change_property(core::GraphWriteTxn& w, const EntityRef& target,
                                          std::string_view key, const Value& value) {
  const bool node = target.kind == EntityKind::Node;
  Value props = node
                    ? DADAVID_TRY(record_props(core::get_node_record(w.storage(), w.txn, target.id),
                                               "node not found: ", target.id))
                    : DADAVID_TRY(record_props(core::get_edge_record(w.storage(), w.txn, target.id),
                                               "edge not found: ", target.id));
  if (value.is_null()) {
    props.erase(key);
  } else {
    props.set(key, value);
  }
  auto written =
      node ? core::set_node_props(w, target.id, props) : core::set_edge_props(w, target.id, props);
  if (!written.ok()) return err(written.error().message());
  if (node) {
    core::refresh_node_overlay(w, target.id, std::move(props));
  } else {
    core::refresh_edge_overlay(w, target.id, std::move(props));
  }
  return {};
}

}  // namespace dadavid::cypher
