// The schema tree and the per-field read plans (see schema.h).
#include "io/parquet/schema.h"

#include <memory>

namespace dadavid::parquet {

namespace {

// Turns a file's flat list of schema elements into a tree with levels, then walks each child of
// the root to give it a data type and a plan of value nodes. Builder does both: add() consumes the
// elements in order and numbers the leaf columns, and add_node() reads the finished tree, taking
// scalar types from leaf_type(). A leaf type with no value here is no error at this stage: it
// becomes ArrowType::Other with a name, and unsupported_type() reports it. An embedded Arrow
// schema can be applied in between, so that its names reach that message.
bool is_repeated(const SchemaElement& e) {
  return e.repetition == Repetition::Repeated;
}

// A file may carry the logical type, the older converted type or both, and either one is enough
// here. The leaf types below differ: they look at the converted type only when there is no logical
// one.
bool annotated(const SchemaElement& e, LogicalKind logical, int32_t converted) {
  return e.logical == logical || (e.converted_type && *e.converted_type == converted);
}

bool is_list_group(const SchemaElement& e) {
  return annotated(e, LogicalKind::List, kConvertedList);
}

bool is_map_group(const SchemaElement& e) {
  // MAP_KEY_VALUE counts as a map only on a group that is not repeated. On a repeated group it
  // marks the entries inside a map; taken for a map of its own, that group would fail in
  // add_node(), since a key and a value are not one repeated child.
  return annotated(e, LogicalKind::Map, kConvertedMap) ||
         (e.converted_type && *e.converted_type == kConvertedMapKeyValue && !is_repeated(e));
}

std::string physical_name(const SchemaElement& e) {
  switch (e.type.value_or(PhysicalType::ByteArray)) {
    case PhysicalType::Boolean:
      return "BOOLEAN";
    case PhysicalType::Int32:
      return "INT32";
    case PhysicalType::Int64:
      return "INT64";
    case PhysicalType::Int96:
      return "INT96";
    case PhysicalType::Float:
      return "FLOAT";
    case PhysicalType::Double:
      return "DOUBLE";
    case PhysicalType::ByteArray:
      return "BYTE_ARRAY";
    case PhysicalType::FixedLenByteArray:
      return "FIXED_LEN_BYTE_ARRAY(" + std::to_string(e.type_length) + ")";
  }
  // Reached only for a number outside the enum: a missing type was read as ByteArray above and has
  // returned, so e.type holds a value.
  return "physical type " + std::to_string(static_cast<int32_t>(*e.type));
}

std::string annotation_name(const SchemaElement& e) {
  // Both tables are indexed by the annotation's number, so their order is fixed and the bounds 18
  // and 21 below must grow with them.
  static const char* const logical[] = {"",        "STRING",  "MAP",      "LIST",      "ENUM",
                                        "DECIMAL", "DATE",    "TIME",     "TIMESTAMP", "",
                                        "INTEGER", "UNKNOWN", "JSON",     "BSON",      "UUID",
                                        "FLOAT16", "VARIANT", "GEOMETRY", "GEOGRAPHY"};
  static const char* const converted[] = {"UTF8",
                                          "MAP",
                                          "MAP_KEY_VALUE",
                                          "LIST",
                                          "ENUM",
                                          "DECIMAL",
                                          "DATE",
                                          "TIME_MILLIS",
                                          "TIME_MICROS",
                                          "TIMESTAMP_MILLIS",
                                          "TIMESTAMP_MICROS",
                                          "UINT_8",
                                          "UINT_16",
                                          "UINT_32",
                                          "UINT_64",
                                          "INT_8",
                                          "INT_16",
                                          "INT_32",
                                          "INT_64",
                                          "JSON",
                                          "BSON",
                                          "INTERVAL"};
  auto k = static_cast<int16_t>(e.logical);
  if (e.logical == LogicalKind::Unrecognized) return "an unknown logical type";
  // The logical name wins, and a kind without one falls through to the converted type. There 21
  // gives INTERVAL and 22 gives "converted type 22".
  if (k > 0 && k <= 18 && *logical[k]) return logical[k];
  int32_t c = e.converted_type.value_or(-1);
  if (c >= 0 && c <= 21) return converted[c];
  if (c >= 0) return "converted type " + std::to_string(c);
  return "";
}

// Keeps a description for the later message instead of failing now. A 12-byte fixed column with
// the converted type INTERVAL is named "FIXED_LEN_BYTE_ARRAY(12) (INTERVAL)".
DataType unsupported(const SchemaElement& e) {
  DataType t;
  t.id = ArrowType::Other;
  t.name = physical_name(e);
  std::string a = annotation_name(e);
  if (!a.empty()) t.name += " (" + a + ")";
  return t;
}

DataType of(ArrowType id) {
  DataType t;
  t.id = id;
  return t;
}

std::optional<TimeUnit> unit_of(ParquetTimeUnit u) {
  switch (u) {
    case ParquetTimeUnit::Millis:
      return TimeUnit::Milli;
    case ParquetTimeUnit::Micros:
      return TimeUnit::Micro;
    case ParquetTimeUnit::Nanos:
      return TimeUnit::Nano;
    default:
      return std::nullopt;
  }
}

DataType temporal(ArrowType id, TimeUnit unit, bool utc) {
  DataType t = of(id);
  t.unit = unit;
  t.utc = utc;
  return t;
}

// The widest decimal any writer makes (256 bits hold 76 digits).
constexpr int32_t kMaxDecimalPrecision = 76;

// Called for leaves alone, whose type add() has checked, hence the plain *e.type.
DataType decimal_type(const SchemaElement& e) {
  PhysicalType pt = *e.type;
  bool fits = pt == PhysicalType::Int32 || pt == PhysicalType::Int64 ||
              pt == PhysicalType::ByteArray ||
              (pt == PhysicalType::FixedLenByteArray && e.type_length > 0);
  // Precision must lie in 1 to 76 and scale in 0 to precision: (10, 2) passes, (2, 3) and (0, 0)
  // do not. A refused decimal keeps both numbers in its name, since they may be the reason.
  if (!fits || e.precision < 1 || e.precision > kMaxDecimalPrecision || e.scale < 0 ||
      e.scale > e.precision) {
    DataType t = unsupported(e);
    t.name +=
        " with precision " + std::to_string(e.precision) + " and scale " + std::to_string(e.scale);
    return t;
  }
  DataType t = of(ArrowType::Decimal);
  t.precision = e.precision;
  t.scale = e.scale;
  t.in_bytes = pt == PhysicalType::ByteArray || pt == PhysicalType::FixedLenByteArray;
  return t;
}

// The logical type decides when there is one, and conv counts only for LogicalKind::None, where -1
// stands for no converted type. An annotation that does not belong on four bytes, such as a 64-bit
// integer or a time in microseconds, ends as unsupported.
DataType int32_type(const SchemaElement& e, int32_t conv) {
  switch (e.logical) {
    case LogicalKind::Integer:
      switch (e.int_bit_width) {
        case 8:
          return of(e.int_signed ? ArrowType::Int8 : ArrowType::UInt8);
        case 16:
          return of(e.int_signed ? ArrowType::Int16 : ArrowType::UInt16);
        case 32:
          return of(e.int_signed ? ArrowType::Int32 : ArrowType::UInt32);
        default:
          return unsupported(e);
      }
    case LogicalKind::Date:
      return of(ArrowType::Date32);
    case LogicalKind::Time:
      if (e.time_unit != ParquetTimeUnit::Millis) return unsupported(e);
      return temporal(ArrowType::Time, TimeUnit::Milli, e.adjusted_to_utc);
    case LogicalKind::None:
      break;
    default:
      return unsupported(e);
  }
  switch (conv) {
    case -1:
    case kConvertedInt32:
      return of(ArrowType::Int32);
    case kConvertedInt8:
      return of(ArrowType::Int8);
    case kConvertedInt16:
      return of(ArrowType::Int16);
    case kConvertedUint8:
      return of(ArrowType::UInt8);
    case kConvertedUint16:
      return of(ArrowType::UInt16);
    case kConvertedUint32:
      return of(ArrowType::UInt32);
    case kConvertedDate:
      return of(ArrowType::Date32);
    // The converted time and timestamp types are instants, adjusted to UTC.
    case kConvertedTimeMillis:
      return temporal(ArrowType::Time, TimeUnit::Milli, true);
    default:
      return unsupported(e);
  }
}

// Same order as int32_type(): the logical type first, conv only without one. Logical integers of a
// width other than 64 and logical times in milliseconds are refused; timestamps take all three
// units.
DataType int64_type(const SchemaElement& e, int32_t conv) {
  switch (e.logical) {
    case LogicalKind::Integer:
      if (e.int_bit_width != 64) return unsupported(e);
      return of(e.int_signed ? ArrowType::Int64 : ArrowType::UInt64);
    case LogicalKind::Timestamp:
      if (auto u = unit_of(e.time_unit))
        return temporal(ArrowType::Timestamp, *u, e.adjusted_to_utc);
      return unsupported(e);
    case LogicalKind::Time:
      if (e.time_unit != ParquetTimeUnit::Micros && e.time_unit != ParquetTimeUnit::Nanos)
        return unsupported(e);
      // The test above leaves only micros and nanos, both of which unit_of() maps, so there is a
      // value to dereference.
      return temporal(ArrowType::Time, *unit_of(e.time_unit), e.adjusted_to_utc);
    case LogicalKind::None:
      break;
    default:
      return unsupported(e);
  }
  switch (conv) {
    case -1:
    case kConvertedInt64:
      return of(ArrowType::Int64);
    case kConvertedUint64:
      return of(ArrowType::UInt64);
    case kConvertedTimestampMillis:
      return temporal(ArrowType::Timestamp, TimeUnit::Milli, true);
    case kConvertedTimestampMicros:
      return temporal(ArrowType::Timestamp, TimeUnit::Micro, true);
    case kConvertedTimeMicros:
      return temporal(ArrowType::Time, TimeUnit::Micro, true);
    default:
      return unsupported(e);
  }
}

DataType leaf_type(const SchemaElement& e) {
  int32_t conv = e.converted_type.value_or(-1);
  // Tested before the physical type, so a column annotated Unknown is Null whatever it is stored
  // as. Decimal also comes before the switch, because it spans several physical types.
  if (e.logical == LogicalKind::Unknown) return of(ArrowType::Null);
  if (e.logical == LogicalKind::Decimal ||
      (e.logical == LogicalKind::None && conv == kConvertedDecimal))
    return decimal_type(e);
  // No annotation of either sort. A BOOLEAN, INT96, FLOAT or DOUBLE that carries one is refused,
  // since reading it as the bare type would silently drop the annotation's meaning.
  bool plain = e.logical == LogicalKind::None && conv == -1;
  switch (*e.type) {
    case PhysicalType::Boolean:
      return plain ? of(ArrowType::Boolean) : unsupported(e);
    case PhysicalType::Int32:
      return int32_type(e, conv);
    case PhysicalType::Int64:
      return int64_type(e, conv);
    case PhysicalType::Int96: {
      // The legacy timestamp: a wall clock, as the common readers take it.
      if (!plain) return unsupported(e);
      DataType t = temporal(ArrowType::Timestamp, TimeUnit::Nano, false);
      t.int96 = true;
      return t;
    }
    case PhysicalType::Float:
      return plain ? of(ArrowType::Float32) : unsupported(e);
    case PhysicalType::Double:
      return plain ? of(ArrowType::Float64) : unsupported(e);
    case PhysicalType::ByteArray: {
      bool text = e.logical == LogicalKind::String || e.logical == LogicalKind::Json ||
                  e.logical == LogicalKind::Enum;
      bool converted_text =
          e.logical == LogicalKind::None &&
          (conv == kConvertedUtf8 || conv == kConvertedJson || conv == kConvertedEnum);
      // Bytes are text only when annotated so; a BYTE_ARRAY with no annotation, or with BSON, has
      // no value here.
      return text || converted_text ? of(ArrowType::Utf8) : unsupported(e);
    }
    case PhysicalType::FixedLenByteArray:
      // The length is part of the match: a UUID of 15 bytes or a FLOAT16 of 4 falls through to
      // unsupported.
      if (e.logical == LogicalKind::Uuid && e.type_length == 16) return of(ArrowType::Uuid);
      if (e.logical == LogicalKind::Float16 && e.type_length == 2) return of(ArrowType::Float16);
      return unsupported(e);
  }
  return unsupported(e);
}

// Works in two passes: add() builds the whole tree, then plan_field() runs over it once per
// top-level field. The nodes keep pointers into els_, so the element vector must outlive the
// Schema and stay unchanged while it is in use. One Builder serves one run, as its cursor and
// flags are not reset.
class Builder {
 public:
  Builder(const std::vector<SchemaElement>& els, Schema& s, std::string& err)
      : els_(els), s_(s), err_(err) {}

  bool run() {
    if (els_.empty()) return fail("the schema is empty");
    if (els_[0].num_children < 0) return fail("bad child count in the schema root");
    s_.nodes.reserve(els_.size());
    if (!add(-1, 0, 0, 0)) return false;
    // The tree must use up the list exactly: a root claiming 2 leaf children in a list of 4
    // elements stops at 3 and is refused.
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

  static std::string too_deep_text() {
    return "the schema nests too deeply: a column may nest at most " +
           std::to_string(kMaxNestedTypes) + " lists, structs or maps";
  }

  // Adds element next_ and, depth first, its children. `types`: the nested
  // types (lists, structs, maps) the elements above it open.
  bool add(int parent, int depth, int leaves_before, int types) {
    // Bounds the recursion and with it the levels: a step down adds at most 1 to each, so int16_t
    // holds them.
    if (depth > kMaxSchemaDepth) return fail(too_deep_text());
    if (next_ >= els_.size()) return fail("the schema has fewer elements than its tree claims");
    const SchemaElement& e = els_[next_++];
    // A group is a struct, a list or a map, and a bare repeated field a
    // list; the repeated group inside a list or a map is part of that type.
    if (parent >= 0) {
      const SchemaElement& pe = *s_.nodes[parent].element;
      const bool inside_type = is_repeated(e) && (is_list_group(pe) || is_map_group(pe));
      // The count is passed by value, so siblings do not add up. In list<int64> the list group
      // counts 1, its repeated group is exempt and the leaf adds nothing, which gives 1; a list
      // inside that list gives 2.
      if ((e.num_children > 0 || is_repeated(e)) && !inside_type) ++types;
      if (types > kMaxNestedTypes) return fail(too_deep_text());
    }
    int idx = static_cast<int>(s_.nodes.size());
    SchemaNode node;
    node.element = &e;
    node.first_leaf = leaves_before;
    if (parent >= 0) {
      const SchemaNode& p = s_.nodes[parent];
      // A missing repetition reads as optional. Required adds no level, optional one definition
      // level, repeated one of each kind. Under a root at 0/0 (definition/repetition), an optional
      // list group is 1/0, its repeated group 2/1 and an optional element 3/1.
      bool required = e.repetition.value_or(Repetition::Optional) == Repetition::Required;
      node.def_level = static_cast<int16_t>(p.def_level + (required ? 0 : 1));
      node.rep_level = static_cast<int16_t>(p.rep_level + (is_repeated(e) ? 1 : 0));
    }
    s_.nodes.push_back(node);
    if (parent >= 0) s_.nodes[parent].children.push_back(idx);
    if (e.num_children < 0) return fail("bad child count in the schema");
    // The root is exempt, so a root without children is a schema with no columns. Elsewhere an
    // element without children must be a leaf with a physical type.
    if (e.num_children == 0 && parent >= 0) {
      if (!e.type) return fail("schema leaf '" + e.name + "' has no type");
      if (s_.leaves.size() >= kMaxColumns) return fail("the schema has too many columns");
      s_.leaves.push_back({idx, *e.type, e.type_length, node.def_level, node.rep_level});
      s_.nodes[idx].leaf_count = 1;
      return true;
    }
    // Each child needs at least one element, so an excessive count is refused before the loop:
    // with 4 of 10 elements consumed, a claim of 7 children fails. next_ is at most els_.size(),
    // so the subtraction cannot wrap.
    if (static_cast<size_t>(e.num_children) > els_.size() - next_)
      return fail("the schema has fewer elements than its tree claims");
    for (int32_t k = 0; k < e.num_children; ++k)
      if (!add(idx, depth + 1, static_cast<int>(s_.leaves.size()), types)) return false;
    // Depth-first order makes a group's leaves one unbroken run from first_leaf: 2 leaves before
    // and 5 after give a count of 3, columns 2, 3 and 4.
    s_.nodes[idx].leaf_count = static_cast<int>(s_.leaves.size()) - leaves_before;
    return true;
  }

  // The element of a list whose repeated node is `rep`, by the rules for
  // the two-level and three-level forms.
  int list_element(int rep) const {
    const SchemaNode& r = s_.nodes[rep];
    const SchemaElement& e = *r.element;
    // A repeated node with no child is a bare value and one with several is a struct, so in both
    // cases the node itself is the element.
    if (r.children.empty() || r.children.size() > 1) return rep;
    // With a single child the name decides. These names mark the two-level form, whose element is
    // a struct of one member; under another name the repeated group is a mere wrapper and its
    // child is the element. The size test asks for some text before "_tuple".
    if (e.name == "array" || (e.name.size() > 6 && e.name.ends_with("_tuple"))) return rep;
    return r.children[0];
  }

  // Leaves the item's own type unset; the caller fills type.item->type with the add_node() call
  // that follows.
  static void name_item(DataType& type, ArrowType id, const SchemaElement& e, bool nullable) {
    type.id = id;
    type.item = std::make_shared<Field>();
    type.item->name = e.name;
    type.item->nullable = nullable;
  }

  // Adds the value node of schema node `idx` (and the nodes below it) and
  // fills `type`. `element`: `idx` is a repeated node that is itself its
  // list's element. Returns the node's index.
  int add_node(FieldPlan& p, int idx, bool element, DataType& type) {
    const SchemaNode& n = s_.nodes[idx];
    const SchemaElement& e = *n.element;
    // The node is kept by index because the recursion grows p.nodes and may move it; the
    // references named list below must not be used after a recursive call. Taking the place before
    // the children gives the order parent, then children.
    int me = static_cast<int>(p.nodes.size());
    p.nodes.emplace_back();
    // Right for structs and leaves, adjusted below for a bare repeated field. A required child of
    // a struct has the struct's level and is null just when the struct is; at the top that level
    // is 0, so it is never null.
    p.nodes[me].null_def = n.def_level;
    p.nodes[me].leaf = n.first_leaf;
    // Holds the nodes from the field down to here and is copied at each leaf, so each way out of
    // this function must pop what is pushed here.
    path_.push_back(me);
    int child = -1;
    if (is_repeated(e) && !element) {
      // A bare repeated field: a list of required elements, never null.
      PlanNode& list = p.nodes[me];
      list.kind = PlanNode::Kind::List;
      // With n.def_level 1, an entry at level 0 is not below null_def 0 but is below elem_def 1,
      // so it reads as an empty list. Only a null parent can make the slot null.
      list.null_def = static_cast<int16_t>(n.def_level - 1);
      list.elem_def = n.def_level;
      list.rep = n.rep_level;
      name_item(type, ArrowType::List, e, false);
      // The same node is visited again, now as the element; with false it would enter this branch
      // without end.
      child = add_node(p, idx, true, type.item->type);
    } else if (!n.children.empty() && (is_list_group(e) || is_map_group(e))) {
      if (n.children.size() != 1 || !is_repeated(*s_.nodes[n.children[0]].element)) {
        // The return value is an index, so the failure travels in this flag, which stops the
        // struct loops and makes plan_field() return false.
        failed_ = true;
        fail("list or map '" + e.name + "' must have one repeated child");
        path_.pop_back();
        return me;
      }
      int rep = n.children[0];
      PlanNode& list = p.nodes[me];
      list.kind = PlanNode::Kind::List;
      // With an optional list group at level 1, its repeated group at 2 and an optional element at
      // 3, an entry at 0 is a null list, 1 an empty list, 2 a null element and 3 a value.
      list.elem_def = s_.nodes[rep].def_level;
      list.rep = s_.nodes[rep].rep_level;
      // A map's element is its repeated group of key and value.
      bool map = is_map_group(e);
      int elem = map ? rep : list_element(rep);
      const SchemaElement& ee = *s_.nodes[elem].element;
      name_item(
          type, map ? ArrowType::Map : ArrowType::List, ee,
          elem != rep && ee.repetition.value_or(Repetition::Optional) == Repetition::Optional);
      // When the repeated node is the element, its repetition already belongs to this list;
      // without the flag it would be wrapped in a second one.
      child = add_node(p, elem, elem == rep, type.item->type);
    } else if (!n.children.empty() || e.num_children > 0) {
      p.nodes[me].kind = PlanNode::Kind::Struct;
      type.id = n.leaf_count == 0 ? ArrowType::Other : ArrowType::Struct;
      if (n.leaf_count == 0) type.name = "a group without columns";
      // Sized first: the children's types are filled in place below.
      type.children.resize(n.children.size());
      for (size_t k = 0; k < n.children.size() && !failed_; ++k) {
        const SchemaElement& ce = *s_.nodes[n.children[k]].element;
        Field& f = type.children[k];
        f.name = ce.name;
        f.nullable = ce.repetition.value_or(Repetition::Optional) != Repetition::Required;
        int c = add_node(p, n.children[k], false, f.type);
        p.nodes[me].children.push_back(c);
      }
    } else {
      p.nodes[me].kind = PlanNode::Kind::Leaf;
      type = leaf_type(e);
      // Leaves are appended in column order. For a top-level list of int64 the path is nodes 0 and
      // 1, the list and its element.
      p.leaves.push_back({n.first_leaf, path_});
    }
    if (child >= 0) p.nodes[me].children.push_back(child);
    path_.pop_back();
    return me;
  }

  bool plan_field(int idx, FieldPlan& plan) {
    const SchemaNode& n = s_.nodes[idx];
    const SchemaElement& e = *n.element;
    plan.field.name = e.name;
    plan.field.nullable = e.repetition.value_or(Repetition::Optional) != Repetition::Required;
    // A group without leaves: nothing to read, every cell null.
    if (n.leaf_count == 0) return true;
    add_node(plan, idx, false, plan.field.type);
    return !failed_;
  }

  const std::vector<SchemaElement>& els_;
  Schema& s_;
  std::string& err_;
  // Cursor into els_ shared by the recursive add() calls: each takes one element and leaves the
  // cursor after its subtree.
  size_t next_ = 0;
  std::vector<int> path_;
  bool failed_ = false;
};

// Compares one level only; apply_field() asks again at each level below. Two types without
// children pass even when they differ, so the caller still has to test the ids. A true result also
// means that the items of lists and maps exist and that structs have equally many children.
bool same_shape(const DataType& a, const DataType& b) {
  bool al = a.id == ArrowType::List || a.id == ArrowType::LargeList;
  bool bl = b.id == ArrowType::List || b.id == ArrowType::LargeList;
  if (al || bl) return al && bl && a.item && b.item;
  if (a.id == ArrowType::Map || b.id == ArrowType::Map) return a.id == b.id && a.item && b.item;
  if (a.id == ArrowType::Struct || b.id == ArrowType::Struct)
    return a.id == b.id && a.children.size() == b.children.size();
  return true;
}

// The file's type leads, and the Arrow type only adds what Parquet cannot tell: a Duration over
// Int64 becomes a Duration with its unit, while an Int32 over Int64 changes nothing. Metadata is
// taken before the shape test, so it is kept even where the types disagree.
void apply_field(const Field& arrow, Field& f) {
  f.metadata = arrow.metadata;
  DataType& t = f.type;
  const DataType& a = arrow.type;
  if (!same_shape(a, t)) return;
  switch (t.id) {
    case ArrowType::Int64:
      // Durations have no Parquet type: only the Arrow schema tells them.
      if (a.id == ArrowType::Duration) {
        t.id = ArrowType::Duration;
        t.unit = a.unit;
      }
      return;
    case ArrowType::Timestamp:
      // A zone is set only on an instant adjusted to UTC; a wall clock stays without one.
      if (a.id == ArrowType::Timestamp && t.utc) t.zone = a.zone;
      return;
    case ArrowType::Time:
      // Arrow's time types carry no zone, so it comes from the field's metadata.
      if (const std::string* zone = find_metadata(arrow, kZoneKey); zone && t.utc) t.zone = *zone;
      return;
    case ArrowType::Other:
      if (a.id == ArrowType::Other && !a.name.empty()) t.name = a.name;
      return;
    case ArrowType::List:
    case ArrowType::LargeList:
    case ArrowType::Map:
      apply_field(*a.item, *t.item);
      return;
    case ArrowType::Struct:
      // Children are matched by position, not by name; same_shape() has made the counts equal.
      for (size_t k = 0; k < t.children.size(); ++k) apply_field(a.children[k], t.children[k]);
      return;
    default:
      return;
  }
}

// Names a map key type that is_key_type() refused, for the message. Integers and text are accepted
// as keys and so are not asked for.
std::string type_name(const DataType& t) {
  switch (t.id) {
    case ArrowType::Other:
      return t.name;
    case ArrowType::Null:
      return "Null";
    case ArrowType::Boolean:
      return "Boolean";
    case ArrowType::Float16:
    case ArrowType::Float32:
    case ArrowType::Float64:
      return "floating point";
    case ArrowType::Date32:
      return "Date";
    case ArrowType::Timestamp:
      return "Timestamp";
    case ArrowType::Time:
      return "Time";
    case ArrowType::Duration:
      return "Duration";
    case ArrowType::Decimal:
      return "Decimal";
    case ArrowType::Uuid:
      return "UUID";
    case ArrowType::List:
    case ArrowType::LargeList:
      return "List";
    case ArrowType::Struct:
      return "Struct";
    case ArrowType::Map:
      return "Map";
    default:
      return "integer";
  }
}

bool is_key_type(ArrowType t) {
  switch (t) {
    case ArrowType::Int8:
    case ArrowType::Int16:
    case ArrowType::Int32:
    case ArrowType::Int64:
    case ArrowType::UInt8:
    case ArrowType::UInt16:
    case ArrowType::UInt32:
    case ArrowType::UInt64:
    case ArrowType::Utf8:
    case ArrowType::LargeUtf8:
      return true;
    default:
      return false;
  }
}

// Goes depth first and stops at the first hit. Struct members extend the path, list items do not:
// in a struct a, a list b of an unsupported type is reported as 'a.b'.
std::optional<std::string> unsupported_in(const DataType& t, const std::string& path) {
  auto message = [&](const std::string& what) {
    return "unsupported data type " + what + " in column '" + path + "'";
  };
  switch (t.id) {
    case ArrowType::Other:
      return message(t.name);
    case ArrowType::List:
    case ArrowType::LargeList:
      return unsupported_in(t.item->type, path);
    case ArrowType::Map: {
      const DataType& entries = t.item->type;
      // The map's item is its repeated group, whose shape was not checked when the plan was built;
      // one with a key alone is refused here, before the two children are indexed.
      if (entries.id != ArrowType::Struct || entries.children.size() != 2)
        return message("Map without a key and a value");
      const Field& key = entries.children[0];
      // A map becomes an object: its keys must have a text.
      if (!is_key_type(key.type.id)) return message("Map with keys of type " + type_name(key.type));
      return unsupported_in(entries.children[1].type, path + "." + entries.children[1].name);
    }
    case ArrowType::Struct:
      for (const Field& c : t.children)
        if (auto m = unsupported_in(c.type, path + "." + c.name)) return m;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The Schema must come in empty, since nodes and leaves are appended and index 0 is taken as the
// root. After a failure it may be partly filled.
bool build_schema(const std::vector<SchemaElement>& elements, Schema& out, std::string& error) {
  return Builder(elements, out, error).run();
}

void apply_arrow_schema(const std::vector<Field>& arrow_fields, Schema& schema) {
  if (arrow_fields.size() != schema.fields.size()) return;
  // All names are compared before anything is applied, so a mismatch in the last field leaves the
  // schema untouched. The order counts too.
  for (size_t i = 0; i < arrow_fields.size(); ++i)
    if (arrow_fields[i].name != schema.fields[i].field.name) return;
  for (size_t i = 0; i < arrow_fields.size(); ++i) {
    FieldPlan& plan = schema.fields[i];
    if (plan.nodes.empty()) {
      plan.field.metadata = arrow_fields[i].metadata;
      continue;
    }
    apply_field(arrow_fields[i], plan.field);
  }
}

// Call it after apply_arrow_schema() if the message is to show the Arrow name of a type rather
// than the Parquet one.
std::optional<std::string> unsupported_type(const Field& field) {
  return unsupported_in(field.type, field.name);
}

}  // namespace dadavid::parquet
