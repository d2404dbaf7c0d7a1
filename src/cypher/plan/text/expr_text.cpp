// The forms of expression text, one per expression kind.
#include "cypher/plan/text/expr_text.h"

#include <array>
#include <string_view>
#include <utility>

#include "cypher/parser/reserved_names.h"
#include "cypher/value/float_text.h"
#include "json/writer.h"

namespace dadavid::cypher {
namespace {

// Indexed by the numeric value of `BinaryOperator`, so the order must follow that enum. An
// enumerator added or moved there needs the same change here, or the wrong text is printed or the
// array is read past its end.
constexpr std::array<std::string_view, 15> kOperatorTexts = {
    "=", "<>", "<", ">", "<=", ">=", "AND", "OR", "XOR", "+", "-", "*", "/", "%", "^",
};
constexpr std::array<std::string_view, 4> kQuantifierTexts = {"all", "any", "none", "single"};
// Indexed by the value of `AggregateKind`, under the same rule as the operator texts; the
// quantifier texts above depend on their enum likewise.
constexpr std::array<std::string_view, 10> kAggregateTexts = {
    "count",          "sum", "avg", "min", "max", "collect", "stDev", "stDevP", "percentileDisc",
    "percentileCont",
};

// The nine exact lower-case spellings printed in their usual case; any other
// spelling is printed as stored.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRecased = {{
    {"toint", "toInteger"},
    {"tointeger", "toInteger"},
    {"tofloat", "toFloat"},
    {"toboolean", "toBoolean"},
    {"tostring", "toString"},
    {"isnull", "isNull"},
    {"isnotnull", "isNotNull"},
    {"startnode", "startNode"},
    {"endnode", "endNode"},
}};

// "toint" prints as "toInteger", while "ToInt" matches no entry and stays "ToInt". The result may
// be a view of the argument, so it must not outlive it.
std::string_view printed_function_name(std::string_view name) {
  for (const auto& [stored, printed] : kRecased)
    if (name == stored) return printed;
  return name;
}

// The flag is needed because an empty view is returned both for an empty string literal and for
// anything that is no string. The view borrows from the literal inside `e`.
std::string_view string_literal_view(const ExprPtr& e, bool& is_string) {
  is_string = false;
  if (!e) return {};
  const auto* lit = e->get_if<Expr::Literal>();
  if (!lit || !lit->value.is_string()) return {};
  is_string = true;
  return lit->value.as_string();
}

void append_pattern_text(std::string& out, const Pattern& p);

// Visits the tree and appends to the caller's string as it goes, one `node` overload per
// expression kind. Nested expressions write to the same string, so the order of the appends is the
// order of the text. The recursion goes as deep as the expression is nested.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void expr(const Expr& e) {
    std::visit([&](const auto& n) { node(n); }, e.node);
  }

 private:
  // An absent child prints nothing, which lets the forms below pass optional parts without a test
  // of their own.
  void sub(const ExprPtr& e) {
    if (e) expr(*e);
  }
  void list(const std::vector<ExprPtr>& args, std::string_view sep) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) out_ += sep;
      sub(args[i]);
    }
  }

  void node(const Expr::Prop& n) {
    out_ += n.variable;
    // An empty key marks a bare variable: it prints as "n", without the dot of "n.name".
    if (!n.key.empty()) {
      out_ += '.';
      out_ += n.key;
    }
  }
  void node(const Expr::Literal& n) { format_literal(out_, n.value); }
  void node(const Expr::Param& n) {
    out_ += '$';
    out_ += n.name;
  }
  void node(const Expr::CountStar&) { out_ += "count(*)"; }
  void node(const Expr::Agg& n) {
    out_ += kAggregateTexts[static_cast<size_t>(n.function.kind)];
    out_ += '(';
    // sum over distinct values of x therefore prints as "sum(x)", the same as without DISTINCT.
    if (n.function.kind == AggregateKind::Count && n.function.distinct) out_ += "DISTINCT ";
    sub(n.argument);
    out_ += ')';
  }
  void node(const Expr::Quantifier& n) {
    out_ += kQuantifierTexts[static_cast<size_t>(n.kind)];
    out_ += '(';
    out_ += n.variable;
    out_ += " IN ";
    sub(n.list);
    out_ += " WHERE ";
    sub(n.predicate);
    out_ += ')';
  }
  void node(const Expr::FunctionCall& n) {
    // This reserved call prints as its first argument alone, with neither a name nor parentheses.
    // Without arguments it falls through to the ordinary call form, so `front()` is never called
    // on an empty list.
    if (n.name == reserved::kGrouped && !n.args.empty()) return sub(n.args.front());
    if (n.name == reserved::kList) {
      out_ += '[';
      list(n.args, ", ");
      out_ += ']';
      return;
    }
    if (n.name == reserved::kMap) return map_literal(n.args);
    out_ += printed_function_name(n.name);
    out_ += '(';
    list(n.args, ", ");
    out_ += ')';
  }
  // Pairs of key and value; a last unpaired argument is ignored.
  void map_literal(const std::vector<ExprPtr>& args) {
    out_ += '{';
    // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty list.
    // No arguments give "{}", and three arguments print one pair.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
      if (i) out_ += ", ";
      bool is_string = false;
      std::string_view key = string_literal_view(args[i], is_string);
      // A string key is printed without quotes, as in {name: 'x'}; any other key is printed as an
      // expression.
      if (is_string) {
        out_ += key;
      } else {
        sub(args[i]);
      }
      out_ += ": ";
      sub(args[i + 1]);
    }
    out_ += '}';
  }
  void node(const Expr::BinaryOp& n) {
    sub(n.left);
    out_ += ' ';
    out_ += kOperatorTexts[static_cast<size_t>(n.op)];
    out_ += ' ';
    sub(n.right);
  }
  void node(const Expr::IsNull& n) {
    sub(n.operand);
    out_ += " IS NULL";
  }
  void node(const Expr::IsNotNull& n) {
    sub(n.operand);
    out_ += " IS NOT NULL";
  }
  void node(const Expr::Not& n) {
    out_ += "NOT ";
    sub(n.operand);
  }
  void node(const Expr::Case&) { out_ += "case"; }
  // A string index reads as a property access; the base is parenthesised
  // when its own text holds a bracket or a parenthesis.
  void node(const Expr::Subscript& n) {
    bool is_string = false;
    std::string_view key = string_literal_view(n.index, is_string);
    if (!is_string) {
      sub(n.expr);
      out_ += '[';
      sub(n.index);
      out_ += ']';
      return;
    }
    // The base goes into a string of its own, because whether it needs parentheses is known only
    // once its text is complete. A variable n indexed by 'k' gives "n.k", while n.list[0] indexed
    // by 'k' gives "(n.list[0]).k". The test looks at the characters only, so a bracket inside a
    // quoted string counts too.
    std::string base;
    if (n.expr) append_expr_text(base, *n.expr);
    if (base.find_first_of("[(") != std::string::npos) {
      out_ += '(';
      out_ += base;
      out_ += ')';
    } else {
      out_ += base;
    }
    out_ += '.';
    out_ += key;
  }
  void node(const Expr::Slice& n) {
    sub(n.expr);
    out_ += '[';
    // Either bound may be absent, and the dots are printed all the same: "xs[1..]", "xs[..3]" or
    // "xs[..]".
    sub(n.start);
    out_ += "..";
    sub(n.end);
    out_ += ']';
  }
  void node(const Expr::ListComprehension& n) {
    out_ += '[';
    out_ += n.variable;
    out_ += " IN ";
    sub(n.list);
    if (n.predicate) {
      out_ += " WHERE ";
      sub(n.predicate);
    }
    if (n.transform) {
      out_ += " | ";
      sub(n.transform);
    }
    out_ += ']';
  }
  void node(const Expr::PatternComprehension& n) {
    out_ += '[';
    if (n.pattern) append_pattern_text(out_, *n.pattern);
    if (n.predicate) {
      out_ += " WHERE ";
      sub(n.predicate);
    }
    // The bar is printed unconditionally here, whereas a list comprehension prints it only when it
    // has a transform.
    out_ += " | ";
    sub(n.transform);
    out_ += ']';
  }
  void node(const Expr::Reduce& n) {
    out_ += "reduce(";
    out_ += n.accumulator;
    out_ += " = ";
    sub(n.initial);
    out_ += ", ";
    out_ += n.variable;
    out_ += " IN ";
    sub(n.list);
    out_ += " | ";
    sub(n.expression);
    out_ += ')';
  }
  void node(const Expr::HasLabel& n) {
    out_ += n.variable;
    out_ += ':';
    out_ += n.label;
  }

  // Borrowed from the caller; the string must outlive the writer.
  std::string& out_;
};

void append_node_pattern_text(std::string& out, const NodePattern& n) {
  out += '(';
  if (n.variable) out += *n.variable;
  for (const auto& label : n.labels) {
    out += ':';
    out += label;
  }
  out += ')';
}

// The inner text holds the variable, ":" and the type, and "*" for a range
// (bounds not printed); the direction gives the frame around it.
void append_relationship_text(std::string& out, const RelationshipPattern& r) {
  // Built apart from `out` so that the brackets appear only when there is something to hold: a
  // bare outgoing step is "-->", one with type KNOWS and a range is "-[:KNOWS*]->".
  std::string inner;
  if (r.variable) inner += *r.variable;
  if (r.rel_type) {
    inner += ':';
    inner += *r.rel_type;
  }
  if (r.range) inner += '*';
  if (!inner.empty()) inner = "[" + inner + "]";
  // Tested first, so an undirected relationship prints without an arrow whatever `is_incoming`
  // holds.
  if (r.is_undirected) {
    out += '-';
    out += inner;
    out += '-';
  } else if (r.is_incoming) {
    out += "<-";
    out += inner;
    out += '-';
  } else {
    out += '-';
    out += inner;
    out += "->";
  }
}

void append_pattern_text(std::string& out, const Pattern& p) {
  if (p.path_variable) {
    out += *p.path_variable;
    out += " = ";
  }
  append_node_pattern_text(out, p.node);
  for (const auto& step : p.rels) {
    append_relationship_text(out, step.relationship);
    append_node_pattern_text(out, step.node);
  }
}

}  // namespace

// Adds to what `out` already holds and does not clear it.
void append_expr_text(std::string& out, const Expr& e) {
  TextWriter(out).expr(e);
}

std::string expr_to_text(const Expr& e) {
  std::string out;
  append_expr_text(out, e);
  return out;
}

void format_literal(std::string& out, const LiteralValue& v) {
  switch (v.kind()) {
    case json::Kind::String:
      out += '\'';
      out += v.as_string();
      out += '\'';
      return;
    case json::Kind::U64:
      // Unsigned and signed integers are read through their own accessors, so a value above the
      // signed 64-bit maximum does not print as negative.
      out += std::to_string(v.as_u64());
      return;
    case json::Kind::I64:
      out += std::to_string(v.as_i64());
      return;
    case json::Kind::F64:
      append_float_text(out, v.as_f64());
      return;
    case json::Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case json::Kind::Null:
      out += "null";
      return;
    case json::Kind::Array: {
      out += '[';
      const auto& items = v.as_array();
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        // Nested lists recurse and strings inside them keep their quotes, so a list of 1 and a
        // list of 'a' prints as "[1,['a']]".
        format_literal(out, items[i]);
      }
      out += ']';
      return;
    }
    case json::Kind::Object:
      // The grammar writes maps as calls; an object only arrives from code
      // that builds literals itself, and its JSON text names it.
      json::write_json(out, v);
      return;
  }
}

std::string node_pattern_text(const NodePattern& n) {
  std::string out;
  append_node_pattern_text(out, n);
  return out;
}

}  // namespace dadavid::cypher
