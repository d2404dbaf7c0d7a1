// The debug printer. It expands one node at a time into pieces on a work
// stack, so trees of any depth print without recursion.
#include "cypher/parser/ast_debug.h"

#include <array>
#include <string_view>
#include <vector>

#include "cypher/parser/token.h"

namespace dadavid::cypher {
namespace {

// Indexed by the numeric value of BinaryOp's op, so the order must follow that enum. A name left
// out would shift the later ones and leave an empty text at the end.
constexpr std::array<std::string_view, 15> kOperatorNames = {
    "Eq",  "Ne",  "Lt",  "Gt",  "Le",  "Ge",  "And", "Or",
    "Xor", "Add", "Sub", "Mul", "Div", "Mod", "Pow",
};
// Indexed by the aggregate's kind, under the same ordering rule as the operators.
constexpr std::array<std::string_view, 10> kAggregateNames = {
    "Count",          "Sum", "Avg", "Min", "Max", "Collect", "StDev", "StDevP", "PercentileDisc",
    "PercentileCont",
};
// Indexed by the quantifier's kind, in enum order.
constexpr std::array<std::string_view, 4> kQuantifierNames = {"All", "Any", "None", "Single"};

// True for an ASCII letter or underscore followed by letters, digits or underscores. An empty name
// and a leading digit are refused, so x1 is plain and 1x is not.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Doubles a backtick inside a quoted name, so the closing one stays recognisable: a`b becomes
// `a``b`, and an empty name becomes two backticks.
std::string name(std::string_view s) {
  if (plain_name(s)) return std::string(s);
  std::string out = "`";
  for (char c : s) {
    out.push_back(c);
    if (c == '`') out.push_back('`');
  }
  out.push_back('`');
  return out;
}

// Each expand step appends its pieces to pieces_ in reading order, and drain moves them to the
// stack. For Pow(-2, 2) the step yields "Pow(", the left operand, ", ", the right operand and ")".
// The operands are expanded only when they are popped, so depth costs stack_ entries, not call
// frames.
class Printer {
 public:
  // Moves the result out, so a Printer serves for one run; debug_text makes a new one per call.
  std::string run_expr(const Expr& e) {
    stack_.push_back(Piece{&e, nullptr, nullptr, {}});
    drain();
    return std::move(out_);
  }
  std::string run_pattern(const Pattern& p) {
    stack_.push_back(Piece{nullptr, nullptr, &p, {}});
    drain();
    return std::move(out_);
  }

 private:
  // At most one pointer is set, and with none set the piece is finished text. The pointers are
  // borrowed from the tree, which must outlive the run.
  struct Piece {
    const Expr* expr;
    const json::Value* value;
    const Pattern* pattern;
    std::string text;
  };

  void drain() {
    while (!stack_.empty()) {
      // Moved out before the pop, because the pushes below may reallocate the stack while the
      // piece is still in use.
      Piece p = std::move(stack_.back());
      stack_.pop_back();
      if (p.expr) {
        expand(*p.expr);
      } else if (p.value) {
        expand(*p.value);
      } else if (p.pattern) {
        expand(*p.pattern);
      } else {
        out_ += p.text;
        continue;
      }
      // Pushed in reverse, so the first piece ends on top and is printed first. Everything below
      // it waits until that piece is fully expanded.
      for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) stack_.push_back(std::move(*it));
      pieces_.clear();
    }
  }

  void text(std::string s) { pieces_.push_back(Piece{nullptr, nullptr, nullptr, std::move(s)}); }
  // An absent child still prints, as "_", which keeps the position of the children after it
  // readable.
  void child(const ExprPtr& e) {
    if (e)
      pieces_.push_back(Piece{e.get(), nullptr, nullptr, {}});
    else
      text("_");
  }
  // Head, then the children separated by ", ", then ")".
  void call(std::string head, std::initializer_list<const ExprPtr*> children) {
    text(std::move(head) + "(");
    bool first = true;
    for (const ExprPtr* c : children) {
      if (!first) text(", ");
      first = false;
      child(*c);
    }
    text(")");
  }

  // Scalars become one text piece. Array items are queued as value pieces, so nested arrays do not
  // recurse either. An object prints only a fixed marker, without its contents.
  void expand(const json::Value& v) {
    if (!v.is_array()) {
      std::string s;
      switch (v.kind()) {
        case json::Kind::Null:
          s = "null";
          break;
        case json::Kind::Bool:
          s = v.as_bool() ? "true" : "false";
          break;
        case json::Kind::U64:
          s = std::to_string(v.as_u64());
          break;
        case json::Kind::I64:
          s = std::to_string(v.as_i64());
          break;
        case json::Kind::F64:
          write_float_debug(v.as_f64(), s);
          break;
        case json::Kind::String:
          write_quoted_debug(v.as_string(), s);
          break;
        default:
          s = "<object>";
          break;
      }
      text(std::move(s));
      return;
    }
    text("[");
    bool first = true;
    for (const auto& item : v.as_array()) {
      if (!first) text(", ");
      first = false;
      pieces_.push_back(Piece{nullptr, &item, nullptr, {}});
    }
    text("]");
  }

  // An absent map prints nothing, while a present but empty one prints " {}". The leading space
  // separates it from the variable or labels before it, as in (n:A {x: 1}).
  void map(const std::optional<PropertyMap>& m) {
    if (!m) return;
    text(" {");
    bool first = true;
    for (const auto& e : *m) {
      text((first ? "" : ", ") + name(e.key) + ": ");
      first = false;
      child(e.value);
    }
    text("}");
  }

  void node(const NodePattern& n) {
    std::string head = "(";
    if (n.variable) head += name(*n.variable);
    for (const auto& l : n.labels) head += ":" + name(l);
    // The head must be queued before the map, whose values are child pieces, or the output order
    // would break.
    text(std::move(head));
    map(n.properties);
    text(")");
  }

  // The brackets appear only when there is something to put in them, so a bare outgoing
  // relationship is "-->" and a full one reads -[r:KNOWS*1..3]->.
  void relationship(const RelationshipPattern& r) {
    text(r.is_incoming ? "<-" : "-");
    if (r.variable || r.rel_type || r.range || r.properties) {
      std::string head = "[";
      if (r.variable) head += name(*r.variable);
      if (r.rel_type) head += ":" + name(*r.rel_type);
      // The dots are written even when a bound is absent: a minimum of 2 alone gives *2.. and no
      // bounds give *..
      if (r.range) {
        head += "*";
        if (r.range->min) head += std::to_string(*r.range->min);
        head += "..";
        if (r.range->max) head += std::to_string(*r.range->max);
      }
      text(std::move(head));
      map(r.properties);
      text("]");
    }
    // Only an outgoing, directed relationship gets an arrowhead here; an incoming one already has
    // its own at the start.
    text(r.is_incoming || r.is_undirected ? "-" : "->");
  }

  void expand(const Pattern& p) {
    if (p.path_variable) text(name(*p.path_variable) + " = ");
    node(p.node);
    for (const auto& s : p.rels) {
      relationship(s.relationship);
      node(s.node);
    }
  }

  void expand(const Expr& e) {
    std::visit([&](const auto& n) { expand_node(n); }, e.node);
  }

  // An empty key stands for the variable itself, so it prints as n and not n.key.
  void expand_node(const Expr::Prop& n) {
    text(n.key.empty() ? name(n.variable) : name(n.variable) + "." + name(n.key));
  }
  // Expands in the same step and does not queue a value piece; the literal's pieces land in
  // pieces_ like the others.
  void expand_node(const Expr::Literal& n) { expand(n.value); }
  void expand_node(const Expr::Param& n) { text("$" + name(n.name)); }
  void expand_node(const Expr::CountStar&) { text("count(*)"); }
  void expand_node(const Expr::Agg& n) {
    const auto kind = kAggregateNames[static_cast<size_t>(n.function.kind)];
    // Percentile aggregates carry a second expression, the percentile, printed after the argument.
    // The others take one argument, with DISTINCT inside the parenthesis, as in Count(DISTINCT
    // n.x).
    if (is_percentile(n.function.kind))
      return call(std::string(kind), {&n.argument, &n.function.percentile});
    text(std::string(kind) + (n.function.distinct ? "(DISTINCT " : "("));
    child(n.argument);
    text(")");
  }
  void expand_node(const Expr::Quantifier& n) {
    text(std::string(kQuantifierNames[static_cast<size_t>(n.kind)]) + "(" + name(n.variable) +
         " IN ");
    child(n.list);
    text(" WHERE ");
    child(n.predicate);
    text(")");
  }
  void expand_node(const Expr::FunctionCall& n) {
    // The function name is written as it is, without the backtick quoting that variables get.
    text(n.name + "(");
    for (size_t i = 0; i < n.args.size(); ++i) {
      if (i) text(", ");
      child(n.args[i]);
    }
    text(")");
  }
  void expand_node(const Expr::BinaryOp& n) {
    call(std::string(kOperatorNames[static_cast<size_t>(n.op)]), {&n.left, &n.right});
  }
  void expand_node(const Expr::IsNull& n) { call("IsNull", {&n.operand}); }
  void expand_node(const Expr::IsNotNull& n) { call("IsNotNull", {&n.operand}); }
  void expand_node(const Expr::Not& n) { call("Not", {&n.operand}); }
  void expand_node(const Expr::Case& n) {
    text("Case(");
    child(n.subject);
    text(", [");
    // Arms are numbered from 0, and the separator is part of the text that opens each later arm.
    for (size_t i = 0; i < n.arms.size(); ++i) {
      text(i ? ", When(" : "When(");
      child(n.arms[i].when);
      text(", ");
      child(n.arms[i].then);
      text(")");
    }
    text("], ");
    child(n.else_expr);
    text(")");
  }
  void expand_node(const Expr::Subscript& n) { call("Subscript", {&n.expr, &n.index}); }
  void expand_node(const Expr::Slice& n) { call("Slice", {&n.expr, &n.start, &n.end}); }
  void expand_node(const Expr::ListComprehension& n) {
    text("ListComp(" + name(n.variable) + ", ");
    child(n.list);
    text(", ");
    child(n.predicate);
    text(", ");
    child(n.transform);
    text(")");
  }
  void expand_node(const Expr::PatternComprehension& n) {
    text("PatternComp(");
    // The pattern is queued as a piece of its own, so its nodes, relationships and property values
    // go through the same stack.
    if (n.pattern) pieces_.push_back(Piece{nullptr, nullptr, n.pattern.get(), {}});
    text(", ");
    child(n.predicate);
    text(", ");
    child(n.transform);
    text(")");
  }
  void expand_node(const Expr::Reduce& n) {
    text("Reduce(" + name(n.accumulator) + ", ");
    child(n.initial);
    text(", " + name(n.variable) + ", ");
    child(n.list);
    text(", ");
    child(n.expression);
    text(")");
  }
  void expand_node(const Expr::HasLabel& n) {
    text("HasLabel(" + name(n.variable) + ", " + name(n.label) + ")");
  }

  std::vector<Piece> stack_;
  std::vector<Piece> pieces_;
  std::string out_;
};

}  // namespace

std::string debug_text(const Expr& e) {
  return Printer().run_expr(e);
}
// Handles absence here, since the Printer entry point needs an existing expression.
std::string debug_text(const ExprPtr& e) {
  return e ? debug_text(*e) : "_";
}
std::string debug_text(const Pattern& p) {
  return Printer().run_pattern(p);
}

}  // namespace dadavid::cypher
