// Expressions of the Cypher syntax tree: `Expr` with its 18 variants, the
// small value types it carries, and `WhereClause`, the stored form of a
// WHERE condition.
//
// Every node owns its children exclusively; a tree is released by releasing
// its root and copied by `clone_expr`. Release, copy and equality walk the
// tree with their own work lists, so a tree of any depth is safe on any
// stack. Literal constants are JSON values: Str is a string, Int an integer
// (U64 when non-negative, I64 when negative), Float a double, Bool, Null and
// List an array.
//
// Some syntax has no variant of its own and is a `FunctionCall` with a
// reserved name (reserved_names.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cypher/parser/ast_pattern.h"
#include "json/value.h"

namespace dadavid::cypher {

using LiteralValue = json::Value;

// Declaration order is part of the interface; Eq to Ge are the
// comparisons, a range later stages test by ordinal.
enum class BinaryOperator : uint8_t {
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  And,
  Or,
  Xor,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Pow,
};

inline bool is_comparison(BinaryOperator op) noexcept {
  return op <= BinaryOperator::Ge;
}

enum class QuantifierKind : uint8_t { All, Any, None, Single };

// Count to StDevP carry a distinct flag, the two percentiles a percentile.
enum class AggregateKind : uint8_t {
  Count,
  Sum,
  Avg,
  Min,
  Max,
  Collect,
  StDev,
  StDevP,
  PercentileDisc,
  PercentileCont,
};

inline bool is_percentile(AggregateKind k) noexcept {
  return k >= AggregateKind::PercentileDisc;
}

// `distinct` is meaningful for Count to StDevP, `percentile` for the two
// percentile kinds only.
struct AggregateFunction {
  AggregateKind kind = AggregateKind::Count;
  bool distinct = false;
  ExprPtr percentile;
};

// The evaluator's memo of one node, so that a name is looked up once per
// node and not once per row: for a function call the function its name
// resolves to, for a variable the row slot where it was last found (checked
// before use). Starts empty (0); a copy starts empty again, and equality of
// expressions ignores it. Relaxed atomics make concurrent evaluations safe:
// every value stored is a valid answer or is checked before use.
class EvalMemo {
 public:
  EvalMemo() = default;
  EvalMemo(const EvalMemo&) noexcept {}
  EvalMemo& operator=(const EvalMemo&) noexcept { return *this; }

  uint32_t load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(uint32_t v) const noexcept { v_.store(v, std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint32_t> v_{0};
};

struct CaseArm {
  ExprPtr when;
  ExprPtr then;
};

// Declaration order is part of the interface.
enum class ExprKind : uint8_t {
  Prop,
  Literal,
  Param,
  CountStar,
  Agg,
  Quantifier,
  FunctionCall,
  BinaryOp,
  IsNull,
  IsNotNull,
  Not,
  Case,
  Subscript,
  Slice,
  ListComprehension,
  PatternComprehension,
  Reduce,
  HasLabel,
};

struct Expr {
  // A variable reference (empty key) or a property read on a variable.
  struct Prop {
    std::string variable;
    std::string key;
  };
  struct Literal {
    LiteralValue value;
  };
  struct Param {
    std::string name;  // without "$"
  };
  struct CountStar {};
  struct Agg {
    AggregateFunction function;
    ExprPtr argument;
  };
  struct Quantifier {
    QuantifierKind kind;
    std::string variable;
    ExprPtr list;
    ExprPtr predicate;
  };
  struct FunctionCall {
    std::string name;  // as written; dotted names joined with "."
    std::vector<ExprPtr> args;
  };
  struct BinaryOp {
    BinaryOperator op;
    ExprPtr left;
    ExprPtr right;
  };
  struct IsNull {
    ExprPtr operand;
  };
  struct IsNotNull {
    ExprPtr operand;
  };
  struct Not {
    ExprPtr operand;
  };
  struct Case {
    ExprPtr subject;  // absent for a searched CASE
    std::vector<CaseArm> arms;
    ExprPtr else_expr;
  };
  struct Subscript {
    ExprPtr expr;
    ExprPtr index;
  };
  struct Slice {
    ExprPtr expr;
    ExprPtr start;  // optional
    ExprPtr end;    // optional
  };
  struct ListComprehension {
    std::string variable;
    ExprPtr list;
    ExprPtr predicate;  // optional
    ExprPtr transform;  // optional
  };
  struct PatternComprehension {
    std::unique_ptr<Pattern> pattern;
    ExprPtr predicate;  // optional
    ExprPtr transform;
  };
  struct Reduce {
    std::string accumulator;
    ExprPtr initial;
    std::string variable;
    ExprPtr list;
    ExprPtr expression;
  };
  // A label test on a plain variable.
  struct HasLabel {
    std::string variable;
    std::string label;
  };

  using Node = std::variant<Prop, Literal, Param, CountStar, Agg, Quantifier, FunctionCall,
                            BinaryOp, IsNull, IsNotNull, Not, Case, Subscript, Slice,
                            ListComprehension, PatternComprehension, Reduce, HasLabel>;

  explicit Expr(Node n);
  Expr(Expr&&) noexcept = default;
  Expr& operator=(Expr&&) noexcept = default;
  Expr(const Expr&) = delete;  // deep copies go through clone_expr
  Expr& operator=(const Expr&) = delete;
  ~Expr();

  ExprKind kind() const noexcept { return static_cast<ExprKind>(node.index()); }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&node);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&node);
  }
  // The height of the tree below this node (a leaf is 1), fixed when the
  // node is made from its children. The parser bounds it; editing children
  // in place later does not update it.
  uint32_t height() const noexcept { return height_; }
  const EvalMemo& eval_memo() const noexcept { return eval_memo_; }

  Node node;

 private:
  friend ExprPtr clone_expr(const Expr& e);
  uint32_t height_ = 1;
  EvalMemo eval_memo_;
};

template <class T>
ExprPtr make_expr(T&& payload) {
  return std::make_unique<Expr>(Expr::Node(std::forward<T>(payload)));
}

ExprPtr clone_expr(const Expr& e);
ExprPtr clone_expr(const ExprPtr& e);  // null stays null
std::vector<ExprPtr> clone_exprs(const std::vector<ExprPtr>& list);
AggregateFunction clone_aggregate_function(const AggregateFunction& f);

// Every expression of the tree under `e`, `e` first, each once, found with
// a work list rather than recursion; the values of the property maps of a
// pattern comprehension's pattern are among them.
std::vector<const Expr*> all_exprs(const Expr& e);

// Deep, structural equality. Literal floats compare by bit pattern, so 0.0
// and -0.0 differ; integers compare by value.
bool operator==(const Expr& a, const Expr& b);
bool same_expr(const ExprPtr& a, const ExprPtr& b);  // both absent, or both equal
bool same_exprs(const std::vector<ExprPtr>& a, const std::vector<ExprPtr>& b);
bool same_literal(const LiteralValue& a, const LiteralValue& b);

// The stored form of a WHERE condition: a comparison whose left side is not
// itself a comparison keeps its two operands in the variant of its
// operator; every other condition is `Expr` (in `left`, `right` absent).
struct WhereClause {
  enum class Kind : uint8_t { Eq, Ne, Lt, Gt, Le, Ge, Expr };
  Kind kind = Kind::Expr;
  ExprPtr left;
  ExprPtr right;
};

WhereClause make_where_clause(ExprPtr condition);
WhereClause clone(const WhereClause& w);
bool operator==(const WhereClause& a, const WhereClause& b);

}  // namespace dadavid::cypher
