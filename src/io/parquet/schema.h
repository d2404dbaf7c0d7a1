// The Parquet schema as a tree, and for each top-level field the plan that
// turns its leaf columns' levels into arrays: the data type it reads as
// (the Parquet types and annotations mapped to the Arrow types of batch.h),
// and a tree of value nodes (the field, list elements, struct children)
// with the definition levels that tell a null slot, an empty list and an
// element apart and the repetition level of each list's elements. Covers
// three-level lists, the legacy two-level forms, bare repeated fields,
// structs and maps nested in any order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/parquet/batch.h"
#include "io/parquet/metadata.h"

namespace dadavid::parquet {

// Bounds on what a file's schema may claim. A column nests at most
// `kMaxNestedTypes` types: a list, a struct or a map is one level each, as
// the tools that write the files see it (list<list<int64>> is two), though
// a list or a map takes two levels of schema elements (its group and the
// repeated group inside). The elements' own depth follows from it.
inline constexpr int kMaxNestedTypes = 64;
inline constexpr int kMaxSchemaDepth = 2 * kMaxNestedTypes + 2;
inline constexpr size_t kMaxColumns = 100000;

struct SchemaNode {
  const SchemaElement* element = nullptr;
  std::vector<int> children;
  int16_t def_level = 0;  // of this node, counting itself when not required
  int16_t rep_level = 0;
  int first_leaf = 0;  // the leaf column index of the first leaf below
  int leaf_count = 0;  // leaf columns below (itself, for a leaf)
  bool is_leaf() const { return children.empty() && element->num_children == 0; }
};

// A leaf column: where its values sit in the tree.
struct LeafColumn {
  int node = 0;
  PhysicalType type = PhysicalType::Boolean;
  int32_t type_length = 0;  // FIXED_LEN_BYTE_ARRAY
  int16_t max_def = 0, max_rep = 0;
};

// One value node of a field: the field itself, a list's element or a
// struct's child. An entry whose definition level is below `null_def`
// makes the node's slot null (and every slot below it).
struct PlanNode {
  enum class Kind : uint8_t { Leaf, List, Struct };
  Kind kind = Kind::Leaf;
  int16_t null_def = 0;
  int16_t elem_def = 0;       // List: below this (and not null) the list is empty
  int16_t rep = 0;            // List: the repetition level of its elements
  int leaf = 0;               // the leaf column of the first leaf at or below the node
  std::vector<int> children;  // List: its element; Struct: its children in order
};

// A leaf column of a field and the nodes from the field down to it.
struct LeafPath {
  int leaf = 0;
  std::vector<int> nodes;
};

struct FieldPlan {
  Field field;
  // nodes[0] is the field; in the order of the field's type tree (a node,
  // then its children). Empty for a group without leaf columns, whose
  // cells are all null.
  std::vector<PlanNode> nodes;
  std::vector<LeafPath> leaves;
};

struct Schema {
  std::vector<SchemaNode> nodes;  // nodes[0] is the root
  std::vector<LeafColumn> leaves;
  std::vector<FieldPlan> fields;
};

// Builds the tree and the plans; false with a message on a malformed schema.
bool build_schema(const std::vector<SchemaElement>& elements, Schema& out, std::string& error);

// Applies the fields of an embedded Arrow schema: their metadata, the
// durations that Parquet keeps as plain integers, the zone of a timestamp
// and the names of the types that have no value here. Ignored when the
// fields do not match the file's by count and name; below the top, where a
// node's shape differs.
void apply_arrow_schema(const std::vector<Field>& arrow_fields, Schema& schema);

// "unsupported data type <type> in column '<path>'" for the first type of a
// field that has no value here, or nothing.
std::optional<std::string> unsupported_type(const Field& field);

}  // namespace dadavid::parquet
