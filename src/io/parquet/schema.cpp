// The schema tree and the per-field read plans (see schema.h).
#include "io/parquet/schema.h"

#include <memory>

namespace dadavid::parquet {

namespace {

bool has_list_annotation(const SchemaElement& e) {
  return e.logical == LogicalKind::List ||
         (e.converted_type && *e.converted_type == kConvertedList);
}

bool is_repeated(const SchemaElement& e) {
  return e.repetition == Repetition::Repeated;
}

ArrowType leaf_arrow_type(const SchemaElement& e) {
  int32_t conv = e.converted_type.value_or(-1);
  if (e.logical == LogicalKind::Unknown) return ArrowType::Null;
  switch (e.type.value_or(PhysicalType::FixedLenByteArray)) {
    case PhysicalType::Boolean:
      return ArrowType::Boolean;
    case PhysicalType::Int32:
      if (e.logical == LogicalKind::Integer) {
        switch (e.int_bit_width) {
          case 8:
            return e.int_signed ? ArrowType::Int8 : ArrowType::UInt8;
          case 16:
            return e.int_signed ? ArrowType::Int16 : ArrowType::UInt16;
          case 32:
            return e.int_signed ? ArrowType::Int32 : ArrowType::UInt32;
          default:
            return ArrowType::Other;
        }
      }
      if (e.logical != LogicalKind::None) return ArrowType::Other;
      switch (conv) {
        case -1:
        case kConvertedInt32:
          return ArrowType::Int32;
        case kConvertedInt8:
          return ArrowType::Int8;
        case kConvertedInt16:
          return ArrowType::Int16;
        case kConvertedUint8:
          return ArrowType::UInt8;
        case kConvertedUint16:
          return ArrowType::UInt16;
        case kConvertedUint32:
          return ArrowType::UInt32;
        default:
          return ArrowType::Other;
      }
    case PhysicalType::Int64:
      if (e.logical == LogicalKind::Integer) {
        if (e.int_bit_width != 64) return ArrowType::Other;
        return e.int_signed ? ArrowType::Int64 : ArrowType::UInt64;
      }
      if (e.logical != LogicalKind::None) return ArrowType::Other;
      if (conv == -1 || conv == kConvertedInt64) return ArrowType::Int64;
      if (conv == kConvertedUint64) return ArrowType::UInt64;
      return ArrowType::Other;
    case PhysicalType::Float:
      return ArrowType::Float32;
    case PhysicalType::Double:
      return ArrowType::Float64;
    case PhysicalType::ByteArray:
      if (e.logical == LogicalKind::String || e.logical == LogicalKind::Json)
        return ArrowType::Utf8;
      if (e.logical == LogicalKind::None && (conv == kConvertedUtf8 || conv == kConvertedJson))
        return ArrowType::Utf8;
      return ArrowType::Other;
    default:
      return ArrowType::Other;
  }
}

class Builder {
 public:
  Builder(const std::vector<SchemaElement>& els, Schema& s, std::string& err)
      : els_(els), s_(s), err_(err) {}

  bool run() {
    if (els_.empty()) return fail("the schema is empty");
    if (els_[0].num_children < 0) return fail("bad child count in the schema root");
    s_.nodes.reserve(els_.size());
    if (!add(-1, 0, 0)) return false;
    if (next_ != els_.size()) return fail("schema elements left over after the tree");
    for (int child : s_.nodes[0].children) {
      FieldPlan plan;
      if (!plan_field(child, plan)) return false;
      s_.fields.push_back(std::move(plan));
    }
    return true;
  }

 private:
  bool fail(std::string m) {
    err_ = std::move(m);
    return false;
  }

  // Adds element next_ and, depth first, its children.
  bool add(int parent, int depth, int leaves_before) {
    if (depth > kMaxSchemaDepth) return fail("the schema nests too deeply");
    if (next_ >= els_.size()) return fail("the schema has fewer elements than its tree claims");
    const SchemaElement& e = els_[next_++];
    int idx = static_cast<int>(s_.nodes.size());
    SchemaNode node;
    node.element = &e;
    node.first_leaf = leaves_before;
    if (parent >= 0) {
      const SchemaNode& p = s_.nodes[parent];
      bool required = e.repetition.value_or(Repetition::Optional) == Repetition::Required;
      node.def_level = static_cast<int16_t>(p.def_level + (required ? 0 : 1));
      node.rep_level = static_cast<int16_t>(p.rep_level + (is_repeated(e) ? 1 : 0));
    }
    s_.nodes.push_back(node);
    if (parent >= 0) s_.nodes[parent].children.push_back(idx);
    if (e.num_children < 0) return fail("bad child count in the schema");
    if (e.num_children == 0 && parent >= 0) {
      if (!e.type) return fail("schema leaf '" + e.name + "' has no type");
      if (s_.leaves.size() >= kMaxColumns) return fail("the schema has too many columns");
      s_.leaves.push_back({idx, *e.type, node.def_level, node.rep_level});
      s_.nodes[idx].leaf_count = 1;
      return true;
    }
    if (static_cast<size_t>(e.num_children) > els_.size() - next_)
      return fail("the schema has fewer elements than its tree claims");
    for (int32_t k = 0; k < e.num_children; ++k)
      if (!add(idx, depth + 1, static_cast<int>(s_.leaves.size()))) return false;
    s_.nodes[idx].leaf_count = static_cast<int>(s_.leaves.size()) - leaves_before;
    return true;
  }

  // The element of a list whose repeated node is `rep`, by the rules for
  // the two-level and three-level forms.
  int list_element(int rep) const {
    const SchemaNode& r = s_.nodes[rep];
    const SchemaElement& e = *r.element;
    if (r.children.empty() || r.children.size() > 1) return rep;
    if (e.name == "array" || (e.name.size() > 6 && e.name.ends_with("_tuple"))) return rep;
    return r.children[0];
  }

  // Fills the list levels and the leaf of a value node (the field itself, or
  // a list element), recursing through nested lists. `item` receives the
  // data type.
  bool plan_node(int idx, bool as_element_of_repeated, FieldPlan& plan, DataType& type) {
    const SchemaNode& n = s_.nodes[idx];
    const SchemaElement& e = *n.element;
    plan.leaf = n.first_leaf;
    if (is_repeated(e) && !as_element_of_repeated) {
      // A bare repeated field: a list of required elements, never null.
      int16_t parent_def = static_cast<int16_t>(n.def_level - 1);
      plan.lists.push_back({parent_def, n.def_level});
      type.id = ArrowType::List;
      type.item = std::make_shared<Field>();
      type.item->name = e.name;
      type.item->nullable = false;
      return plan_node(idx, true, plan, type.item->type);
    }
    if (!n.children.empty() && has_list_annotation(e)) {
      if (n.children.size() != 1) return fail("list '" + e.name + "' must have one child");
      int rep = n.children[0];
      if (!is_repeated(*s_.nodes[rep].element))
        return fail("list '" + e.name + "' has no repeated child");
      plan.lists.push_back({n.def_level, s_.nodes[rep].def_level});
      int elem = list_element(rep);
      type.id = ArrowType::List;
      type.item = std::make_shared<Field>();
      const SchemaElement& ee = *s_.nodes[elem].element;
      type.item->name = ee.name;
      type.item->nullable = ee.repetition.value_or(Repetition::Optional) == Repetition::Optional;
      return plan_node(elem, true, plan, type.item->type);
    }
    plan.value_def = n.def_level;
    if (n.leaf_count == 0) {
      plan.leaf = -1;  // an empty group: nothing to read
      type.id = ArrowType::Other;
      return true;
    }
    if (!n.children.empty() || e.num_children > 0) {
      type.id = ArrowType::Other;  // struct or map
      plan.leaf_type = ArrowType::Other;
      return true;
    }
    type.id = leaf_arrow_type(e);
    plan.leaf_type = type.id;
    plan.needs_values = type.id != ArrowType::Other && type.id != ArrowType::Null;
    return true;
  }

  bool plan_field(int idx, FieldPlan& plan) {
    const SchemaElement& e = *s_.nodes[idx].element;
    plan.field.name = e.name;
    plan.field.nullable = e.repetition.value_or(Repetition::Optional) != Repetition::Required;
    if (!plan_node(idx, false, plan, plan.field.type)) return false;
    if (plan.leaf < 0) {
      // A group without leaves: nothing to read, every cell null.
      plan.field.type.id = ArrowType::Other;
      plan.lists.clear();
      plan.needs_values = false;
    }
    return true;
  }

  const std::vector<SchemaElement>& els_;
  Schema& s_;
  std::string& err_;
  size_t next_ = 0;
};

bool reads_as_null(const DataType& t) {
  return t.id == ArrowType::Other;
}

}  // namespace

bool build_schema(const std::vector<SchemaElement>& elements, Schema& out, std::string& error) {
  return Builder(elements, out, error).run();
}

void apply_arrow_schema(const std::vector<Field>& arrow_fields, Schema& schema) {
  if (arrow_fields.size() != schema.fields.size()) return;
  for (size_t i = 0; i < arrow_fields.size(); ++i)
    if (arrow_fields[i].name != schema.fields[i].field.name) return;
  for (size_t i = 0; i < arrow_fields.size(); ++i) {
    FieldPlan& plan = schema.fields[i];
    plan.field.metadata = arrow_fields[i].metadata;
    if (reads_as_null(arrow_fields[i].type)) {
      plan.field.type = DataType{ArrowType::Other, nullptr};
      plan.lists.clear();
      plan.needs_values = false;
    }
  }
}

}  // namespace dadavid::parquet
