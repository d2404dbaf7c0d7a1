// The debug form of the scalar kinds, of runtime values, of expressions and
// of patterns.
#include <array>
#include <string>

#include "cypher/parser/token.h"
#include "cypher/plan/explain/debug_parts.h"
#include "cypher/plan/explain/debug_render.h"
#include "json/writer.h"

namespace dadavid::cypher::debug_form {
namespace {

// Writes expressions, patterns and runtime values as nested debug text, appended to one string. An
// expression is visited, its expr_node overload prints the variant's name, and the children come
// back through render, so the recursion is as deep as the tree is high. Literals take a separate
// path through render_literal, which names values differently from the runtime form. The three
// name tables are indexed by enum value, so each must keep its enum's order and gain an entry
// whenever the enum does.
constexpr std::array<std::string_view, 15> kOperatorNames = {
    "Eq",  "Ne",  "Lt",  "Gt",  "Le",  "Ge",  "And", "Or",
    "Xor", "Add", "Sub", "Mul", "Div", "Mod", "Pow",
};
constexpr std::array<std::string_view, 10> kAggregateNames = {
    "Count",          "Sum", "Avg", "Min", "Max", "Collect", "StDev", "StDevP", "PercentileDisc",
    "PercentileCont",
};
constexpr std::array<std::string_view, 4> kQuantifierNames = {"All", "Any", "None", "Single"};

// A literal constant of the syntax tree, as the `LiteralValue` variants.
void render_literal(std::string& out, const LiteralValue& v) {
  switch (v.kind()) {
    case json::Kind::String:
      return tuple(out, "Str", std::string(v.as_string()));
    case json::Kind::U64:
      // Unsigned and signed integers print alike, so 7 becomes Int(7) whichever way the value
      // stores it.
      out += "Int(";
      out += std::to_string(v.as_u64());
      out += ')';
      return;
    case json::Kind::I64:
      // The cast selects the int64_t overload of render exactly.
      return tuple(out, "Int", static_cast<int64_t>(v.as_i64()));
    case json::Kind::F64:
      return tuple(out, "Float", v.as_f64());
    case json::Kind::Bool:
      return tuple(out, "Bool", v.as_bool());
    case json::Kind::Null:
      out += "Null";
      return;
    case json::Kind::Array: {
      out += "List([";
      const auto& items = v.as_array();
      for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before every item but the first: a list of 1 and 2 prints
        // List([Int(1), Int(2)]), and an empty one List([]).
        if (i) out += ", ";
        render_literal(out, items[i]);
      }
      out += "])";
      return;
    }
    case json::Kind::Object:
      // Not a literal kind of the grammar; shown as the runtime value it is.
      return render(out, v);
  }
}

void expr_node(std::string& out, const Expr::Prop& n) {
  tuple(out, "Prop", n.variable, n.key);
}
void expr_node(std::string& out, const Expr::Literal& n) {
  out += "Literal(";
  render_literal(out, n.value);
  out += ')';
}
void expr_node(std::string& out, const Expr::Param& n) {
  tuple(out, "Param", n.name);
}
// Has no fields to show, so the bare name is written without parentheses.
void expr_node(std::string& out, const Expr::CountStar&) {
  out += "CountStar";
}
void expr_node(std::string& out, const Expr::Agg& n) {
  tuple(out, "Agg", n.function, n.argument);
}
void expr_node(std::string& out, const Expr::Quantifier& n) {
  Record(out, "Quantifier")
      .field("kind", n.kind)
      .field("variable", n.variable)
      .field("list", n.list)
      .field("predicate", n.predicate);
}
void expr_node(std::string& out, const Expr::FunctionCall& n) {
  Record(out, "FunctionCall").field("name", n.name).field("args", n.args);
}
// Example: 1 + 2 prints BinaryOp { op: Add, left: Literal(Int(1)), right: Literal(Int(2)) }.
void expr_node(std::string& out, const Expr::BinaryOp& n) {
  Record(out, "BinaryOp").field("op", n.op).field("left", n.left).field("right", n.right);
}
void expr_node(std::string& out, const Expr::IsNull& n) {
  tuple(out, "IsNull", n.operand);
}
void expr_node(std::string& out, const Expr::IsNotNull& n) {
  tuple(out, "IsNotNull", n.operand);
}
void expr_node(std::string& out, const Expr::Not& n) {
  tuple(out, "Not", n.operand);
}
void expr_node(std::string& out, const Expr::Case& n) {
  Record(out, "Case")
      .optional("subject", n.subject)
      .field("arms", n.arms)
      .optional("else_expr", n.else_expr);
}
void expr_node(std::string& out, const Expr::Subscript& n) {
  Record(out, "Subscript").field("expr", n.expr).field("index", n.index);
}
void expr_node(std::string& out, const Expr::Slice& n) {
  // Either bound may be missing; a slice with only a lower bound prints Some(...) for start and
  // None for end.
  Record(out, "Slice").field("expr", n.expr).optional("start", n.start).optional("end", n.end);
}
void expr_node(std::string& out, const Expr::ListComprehension& n) {
  Record(out, "ListComprehension")
      .field("variable", n.variable)
      .field("list", n.list)
      .optional("predicate", n.predicate)
      .optional("transform", n.transform);
}
void expr_node(std::string& out, const Expr::PatternComprehension& n) {
  // The Record is a named variable because the pattern field needs a branch; its closing brace is
  // written when r goes out of scope at the end of the function.
  Record r(out, "PatternComprehension");
  if (n.pattern) {
    r.field("pattern", *n.pattern);
  } else {
    // A missing pattern prints as a default-constructed one, so the field always has a value after
    // its label.
    r.field("pattern", Pattern{});
  }
  r.optional("predicate", n.predicate).field("transform", n.transform);
}
void expr_node(std::string& out, const Expr::Reduce& n) {
  Record(out, "Reduce")
      .field("accumulator", n.accumulator)
      .field("initial", n.initial)
      .field("variable", n.variable)
      .field("list", n.list)
      .field("expression", n.expression);
}
void expr_node(std::string& out, const Expr::HasLabel& n) {
  Record(out, "HasLabel").field("variable", n.variable).field("label", n.label);
}

}  // namespace

void render(std::string& out, const std::string& text) {
  write_quoted_debug(text, out);
}
void render(std::string& out, bool flag) {
  out += flag ? "true" : "false";
}
void render(std::string& out, uint64_t n) {
  out += std::to_string(n);
}
// Needed beside the 64-bit overloads: a uint32_t would convert to any of the other number types
// equally well, and the call would be ambiguous.
void render(std::string& out, uint32_t n) {
  out += std::to_string(n);
}
void render(std::string& out, int64_t n) {
  out += std::to_string(n);
}
void render(std::string& out, double x) {
  write_float_debug(x, out);
}

// The runtime form of a value. All three number kinds share one name, so an integer 5 prints
// Number(5) here but Int(5) as a literal. Arrays and objects recurse through this overload for
// their elements.
void render(std::string& out, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      out += "Null";
      return;
    case json::Kind::Bool:
      return tuple(out, "Bool", v.as_bool());
    case json::Kind::U64:
    case json::Kind::I64:
    case json::Kind::F64:
      out += "Number(";
      json::write_json(out, v);
      out += ')';
      return;
    case json::Kind::String:
      return tuple(out, "String", std::string(v.as_string()));
    case json::Kind::Array:
      out += "Array ";
      return render(out, v.as_array());
    case json::Kind::Object: {
      out += "Object {";
      const auto& members = v.as_object();
      // Members appear in the order the object stores them, with each key quoted like any other
      // text.
      for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ", ";
        render(out, members[i].key);
        out += ": ";
        render(out, members[i].value);
      }
      out += '}';
      return;
    }
  }
}

void render(std::string& out, const Expr& e) {
  std::visit([&](const auto& n) { expr_node(out, n); }, e.node);
}

// For children that must be present: an empty pointer writes nothing at all, leaving a field label
// without a value. Children that may be absent belong in render_optional.
void render(std::string& out, const ExprPtr& e) {
  if (e) render(out, *e);
}

void render_optional(std::string& out, const ExprPtr& e) {
  if (!e) {
    out += "None";
    return;
  }
  out += "Some(";
  render(out, *e);
  out += ')';
}

void render(std::string& out, const AggregateFunction& f) {
  const std::string_view name = kAggregateNames[static_cast<size_t>(f.kind)];
  // A percentile function shows its percentile and not its distinct flag; the others do the
  // reverse, as in Count { distinct: true }.
  if (is_percentile(f.kind)) {
    Record(out, name).field("percentile", f.percentile);
  } else {
    Record(out, name).field("distinct", f.distinct);
  }
}

void render(std::string& out, BinaryOperator op) {
  // Operators print by name and not by symbol, so value 0 gives Eq.
  out += kOperatorNames[static_cast<size_t>(op)];
}

void render(std::string& out, QuantifierKind k) {
  out += kQuantifierNames[static_cast<size_t>(k)];
}

void render(std::string& out, const CaseArm& arm) {
  Record(out, "CaseArm").field("when", arm.when).field("then", arm.then);
}

// Entries in the map's own order; keys as texts.
void render(std::string& out, const PropertyMap& m) {
  out += '{';
  // A flag tracks the first entry because the range loop has no index to test; an empty map prints
  // {}.
  bool first = true;
  for (const PropertyEntry& e : m) {
    if (!first) out += ", ";
    first = false;
    render(out, e.key);
    out += ": ";
    render(out, e.value);
  }
  out += '}';
}

void render(std::string& out, const NodePattern& n) {
  Record(out, "NodePattern")
      .field("variable", n.variable)
      .field("labels", n.labels)
      .field("properties", n.properties);
}

void render(std::string& out, const RelationshipPattern& r) {
  Record(out, "RelationshipPattern")
      .field("variable", r.variable)
      .field("rel_type", r.rel_type)
      .field("is_incoming", r.is_incoming)
      .field("is_undirected", r.is_undirected)
      .field("range", r.range)
      .field("properties", r.properties);
}

void render(std::string& out, const RelRange& r) {
  Record(out, "RelRange").field("min", r.min).field("max", r.max);
}

void render(std::string& out, const RelationshipStep& s) {
  // A step is a pair without a name: the relationship first, then the node that follows it, inside
  // one pair of parentheses.
  group(out, s.relationship, s.node);
}

// Prints the starting node, then the list of steps leading on from it, so a pattern of a single
// node shows rels: [].
void render(std::string& out, const Pattern& p) {
  Record(out, "Pattern")
      .field("node", p.node)
      .field("rels", p.rels)
      .field("path_variable", p.path_variable);
}

}  // namespace dadavid::cypher::debug_form

namespace dadavid::cypher {

// This overload and the two below are the entry points outside debug_form; they add no text of
// their own.
void debug_render(std::string& out, const Expr& e) {
  debug_form::render(out, e);
}

void debug_render(std::string& out, const Pattern& p) {
  debug_form::render(out, p);
}

void debug_render(std::string& out, BinaryOperator op) {
  debug_form::render(out, op);
}

}  // namespace dadavid::cypher
