// The Parquet schema as a tree, and for each top-level field the plan that
// turns its leaf column's levels into an array: the data type it reads as
// (the Parquet types and annotations mapped to the Arrow types of batch.h),
// the list levels with the definition levels that tell a null list, an
// empty list and an element apart, and the leaf that drives them. Covers
// three-level lists, the legacy two-level forms and bare repeated fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/parquet/batch.h"
#include "io/parquet/metadata.h"

namespace dadavid::parquet {

// Bounds on what a file's schema may claim.
inline constexpr int kMaxSchemaDepth = 64;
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
  int16_t max_def = 0, max_rep = 0;
};

struct ListLevel {
  int16_t null_def = 0;  // below this the list is null
  int16_t elem_def = 0;  // below this (and not null) the list is empty
};

struct FieldPlan {
  Field field;
  std::vector<ListLevel> lists;  // outermost first
  ArrowType leaf_type = ArrowType::Other;
  int16_t value_def = 0;      // at or above this the innermost element is not null
  int leaf = 0;               // the leaf column that drives the levels
  bool needs_values = false;  // the leaf's values are read (scalar element)
};

struct Schema {
  std::vector<SchemaNode> nodes;  // nodes[0] is the root
  std::vector<LeafColumn> leaves;
  std::vector<FieldPlan> fields;
};

// Builds the tree and the plans; false with a message on a malformed schema.
bool build_schema(const std::vector<SchemaElement>& elements, Schema& out, std::string& error);

// Applies the fields of an embedded Arrow schema: their metadata, and the
// type `Other` where the Arrow type is one whose cells read as null. Ignored
// when the fields do not match the file's by count and name.
void apply_arrow_schema(const std::vector<Field>& arrow_fields, Schema& schema);

}  // namespace dadavid::parquet
