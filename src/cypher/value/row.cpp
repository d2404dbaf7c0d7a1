// Rows, slots and schemas: name lookup and binding by the one rule every
// reader of a row by name follows.
#include "cypher/value/row.h"

namespace dadavid::cypher {

// Binds variable names to the slots of a row. Names are numbered in order of registration, so
// names[i] and the index entry i agree; new_row sizes the slots from that list, so registration
// has to be finished before rows are made. Writes try the schema slot first and fall back to the
// extras, while reads search the extras first.
void register_row_variable(RowSchema& schema, std::string_view name) {
  if (schema.index.contains(name)) return;
  std::string key(name);
  schema.index.emplace(key, static_cast<uint32_t>(schema.names.size()));
  schema.names.push_back(std::move(key));
}

std::optional<uint32_t> row_schema_lookup(const RowSchema& schema, std::string_view name) {
  if (schema.names.empty()) return std::nullopt;
  auto it = schema.index.find(name);
  if (it == schema.index.end()) return std::nullopt;
  return it->second;
}

Row new_row(RowSchemaPtr schema) {
  Row row;
  row.slots.resize(schema ? schema->names.size() : 0);
  // Moved last, because the slot count above is still read through this pointer.
  row.schema = std::move(schema);
  return row;
}

const Slot* row_get(const Row& row, std::string_view name) {
  for (auto it = row.extras.rbegin(); it != row.extras.rend(); ++it) {
    if (it->name == name) return &it->slot;
  }
  if (!row.schema) return nullptr;
  auto index = row_schema_lookup(*row.schema, name);
  if (!index || !row.slots[*index].bound()) return nullptr;
  return &row.slots[*index];
}

void row_slot_store(SlotList& slots, uint32_t index, Slot slot) {
  slots[index] = std::move(slot);
}

void row_set(Row& row, std::string_view name, Slot slot) {
  if (row.schema) {
    if (auto index = row_schema_lookup(*row.schema, name)) {
      row_slot_store(row.slots, *index, std::move(slot));
      return;
    }
  }
  for (auto& extra : row.extras) {
    if (extra.name == name) {
      extra.slot = std::move(slot);
      return;
    }
  }
  row.extras.push_back(ExtraEntry{std::string(name), std::move(slot)});
}

Bindings row_to_bindings(const Row& row) {
  Bindings out;
  if (row.schema) {
    for (size_t i = 0; i < row.slots.size(); ++i) {
      if (row.slots[i].bound()) out.insert_or_assign(row.schema->names[i], row.slots[i]);
    }
  }
  // Extras go in last and in order, replacing schema slots and earlier entries of the same name,
  // which matches row_get searching the extras from the back.
  for (const auto& extra : row.extras) out.insert_or_assign(extra.name, extra.slot);
  return out;
}

}  // namespace dadavid::cypher
