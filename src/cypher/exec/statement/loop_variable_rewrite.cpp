// The loop-variable rewrite: a copy of the tree built bottom up, with the
// loop variable's references replaced by parameter reads.
#include "cypher/exec/statement/loop_variable_rewrite.h"

#include <string>
#include <vector>

namespace dadavid::cypher {
namespace {

// Builds a rewritten copy of a statement or expression tree for one loop-variable name. The two
// functions at the end create a Rewriter and enter at statement() or expr(); statement() hands
// clauses, patterns and SET items to their helpers, and these end in expr() for each expression
// they rewrite. Its only state is the name, so every method is const and rewriting one subtree
// cannot affect another. Parts that hold nothing to rewrite, or where the name is rebound, are
// cloned instead, so the result owns all its nodes.
class Rewriter {
 public:
  explicit Rewriter(std::string_view name) : name_(name) {}

  bool binds(std::string_view variable) const { return variable == name_; }

  ExprPtr expr(const Expr& e) const;
  // Optional sub-expressions are null when absent (a CASE without ELSE, a slice without an end),
  // and they stay null in the copy.
  ExprPtr opt(const ExprPtr& e) const { return e ? expr(*e) : nullptr; }
  // A sub-expression under a binding of the same name keeps it.
  ExprPtr scoped(const ExprPtr& e, bool shadowed) const {
    // The shadowed branch still clones, because the new tree must own its nodes even where nothing
    // is replaced.
    return shadowed ? clone_expr(e) : opt(e);
  }

  std::vector<ExprPtr> exprs(const std::vector<ExprPtr>& list) const {
    std::vector<ExprPtr> out;
    out.reserve(list.size());
    for (const ExprPtr& e : list) out.push_back(opt(e));
    return out;
  }

  // Works on a map the caller has already cloned. Each new value is built from the old one before
  // the assignment releases it.
  void map_in_place(std::optional<PropertyMap>& map) const {
    if (!map) return;
    for (PropertyEntry& entry : map->entries()) entry.value = opt(entry.value);
  }

  Pattern pattern(const Pattern& p) const {
    // Cloning first carries over variables, labels, types and whatever else the pattern holds;
    // after that only the property values of the start node and of each step are replaced.
    Pattern out = clone(p);
    map_in_place(out.node.properties);
    for (RelationshipStep& step : out.rels) {
      map_in_place(step.relationship.properties);
      map_in_place(step.node.properties);
    }
    return out;
  }

  std::vector<Pattern> patterns(const std::vector<Pattern>& list) const {
    std::vector<Pattern> out;
    out.reserve(list.size());
    for (const Pattern& p : list) out.push_back(pattern(p));
    return out;
  }

  std::optional<WhereClause> where(const std::optional<WhereClause>& w) const {
    if (!w) return std::nullopt;
    return WhereClause{w->kind, opt(w->left), opt(w->right)};
  }

  SetItem set_item(const SetItem& item) const {
    // Only a property item has its value rewritten. Its target variable is kept even when it
    // equals the name, so with the name x, SET n.v = x.v becomes SET n.v = $x['v'], while the x in
    // SET x.v = 1 stays. Other kinds of item are cloned whole.
    if (const auto* p = std::get_if<SetItem::Property>(&item.item))
      return SetItem{SetItem::Property{p->variable, p->property, opt(p->expr)}};
    return clone(item);
  }

  std::vector<SetItem> set_items(const std::vector<SetItem>& items) const {
    std::vector<SetItem> out;
    out.reserve(items.size());
    for (const SetItem& i : items) out.push_back(set_item(i));
    return out;
  }

  MergeStatement merge(const MergeStatement& m) const {
    return MergeStatement{pattern(m.pattern), set_items(m.on_create_set),
                          set_items(m.on_match_set)};
  }

  MatchPart match_part(const MatchPart& m) const {
    return MatchPart{patterns(m.patterns), where(m.where_clause)};
  }

  Clause clause(const Clause& c) const;
  Statement statement(const Statement& s) const;

 private:
  // Copies the name into the node, so the finished tree does not depend on the characters behind
  // name_.
  ExprPtr param() const { return make_expr(Expr::Param{std::string(name_)}); }

  // A view, not a copy: the caller's text must live as long as the Rewriter.
  std::string_view name_;
};

ExprPtr Rewriter::expr(const Expr& e) const {
  return std::visit(
      [&](const auto& n) -> ExprPtr {
        using N = std::remove_cvref_t<decltype(n)>;
        using E = Expr;
        if constexpr (std::is_same_v<N, E::Prop>) {
          // A property read on another variable is cloned. On the loop variable, an empty key
          // means the bare variable and gives the parameter itself; otherwise the key becomes a
          // string literal, so x.age turns into $x['age'].
          if (!binds(n.variable)) return clone_expr(e);
          if (n.key.empty()) return param();
          return make_expr(E::Subscript{param(), make_expr(E::Literal{LiteralValue(n.key)})});
        } else if constexpr (std::is_same_v<N, E::Literal> || std::is_same_v<N, E::Param> ||
                             std::is_same_v<N, E::CountStar> || std::is_same_v<N, E::HasLabel>) {
          return clone_expr(e);
        } else if constexpr (std::is_same_v<N, E::Agg>) {
          return make_expr(E::Agg{clone_aggregate_function(n.function), opt(n.argument)});
        } else if constexpr (std::is_same_v<N, E::Quantifier>) {
          // The list is evaluated outside the quantifier's own binding, so it is always rewritten.
          // With the name x, any(x IN x WHERE x > 1) becomes any(x IN $x WHERE x > 1).
          return make_expr(E::Quantifier{n.kind, n.variable, opt(n.list),
                                         scoped(n.predicate, binds(n.variable))});
        } else if constexpr (std::is_same_v<N, E::FunctionCall>) {
          return make_expr(E::FunctionCall{n.name, exprs(n.args)});
        } else if constexpr (std::is_same_v<N, E::BinaryOp>) {
          return make_expr(E::BinaryOp{n.op, opt(n.left), opt(n.right)});
        } else if constexpr (std::is_same_v<N, E::IsNull> || std::is_same_v<N, E::IsNotNull> ||
                             std::is_same_v<N, E::Not>) {
          // N is whichever of the three node types was visited, so one branch rebuilds each as its
          // own kind.
          return make_expr(N{opt(n.operand)});
        } else if constexpr (std::is_same_v<N, E::Case>) {
          std::vector<CaseArm> arms;
          arms.reserve(n.arms.size());
          for (const CaseArm& a : n.arms) arms.push_back(CaseArm{opt(a.when), opt(a.then)});
          // A simple CASE has a subject and a searched one has none; opt() keeps that difference
          // by passing the null through.
          return make_expr(E::Case{opt(n.subject), std::move(arms), opt(n.else_expr)});
        } else if constexpr (std::is_same_v<N, E::Subscript>) {
          return make_expr(E::Subscript{opt(n.expr), opt(n.index)});
        } else if constexpr (std::is_same_v<N, E::Slice>) {
          return make_expr(E::Slice{opt(n.expr), opt(n.start), opt(n.end)});
        } else if constexpr (std::is_same_v<N, E::ListComprehension>) {
          // Filter and transform run once per element with the comprehension's variable bound, so
          // both keep a variable of the same name. The list is read before that binding exists and
          // is still rewritten.
          bool shadowed = binds(n.variable);
          return make_expr(E::ListComprehension{n.variable, opt(n.list),
                                                scoped(n.predicate, shadowed),
                                                scoped(n.transform, shadowed)});
        } else if constexpr (std::is_same_v<N, E::PatternComprehension>) {
          // The comprehension's own pattern variables do not hide the name.
          return make_expr(E::PatternComprehension{std::make_unique<Pattern>(pattern(*n.pattern)),
                                                   opt(n.predicate), opt(n.transform)});
        } else {
          // The last branch accepts Reduce alone, so a new kind of expression node fails to
          // compile here until it gets its own branch.
          static_assert(std::is_same_v<N, E::Reduce>);
          // Either of the two names can hide the loop variable, but only inside the body. With the
          // name x, reduce(x = x, y IN x | x + y) becomes reduce(x = $x, y IN $x | x + y).
          bool shadowed = binds(n.accumulator) || binds(n.variable);
          return make_expr(E::Reduce{n.accumulator, opt(n.initial), n.variable, opt(n.list),
                                     scoped(n.expression, shadowed)});
        }
      },
      e.node);
}

Clause Rewriter::clause(const Clause& c) const {
  return std::visit(
      [&](const auto& n) -> Clause {
        using N = std::remove_cvref_t<decltype(n)>;
        // Both kinds of match have the same parts, and building N keeps an optional match
        // optional.
        if constexpr (std::is_same_v<N, Clause::Match> ||
                      std::is_same_v<N, Clause::OptionalMatch>) {
          std::vector<MatchClause> matches;
          matches.reserve(n.match_clauses.size());
          for (const MatchClause& m : n.match_clauses)
            matches.push_back(MatchClause{pattern(m.pattern)});
          return Clause{N{std::move(matches), where(n.where_clause)}};
        } else if constexpr (std::is_same_v<N, Clause::Unwind>) {
          // With the loop variable as its alias the whole clause is cloned, list included; with
          // any other alias the list is rewritten and the alias kept.
          if (binds(n.variable)) return clone(c);
          return Clause{Clause::Unwind{opt(n.expr), n.variable}};
        } else if constexpr (std::is_same_v<N, Clause::Create>) {
          return Clause{Clause::Create{patterns(n.patterns)}};
        } else if constexpr (std::is_same_v<N, Clause::Merge>) {
          std::vector<MergeStatement> merges;
          merges.reserve(n.merges.size());
          for (const MergeStatement& m : n.merges) merges.push_back(merge(m));
          return Clause{Clause::Merge{std::move(merges)}};
        } else if constexpr (std::is_same_v<N, Clause::Set>) {
          return Clause{Clause::Set{set_items(n.items)}};
        } else if constexpr (std::is_same_v<N, Clause::Delete>) {
          return Clause{Clause::Delete{exprs(n.targets), n.detach}};
        } else {
          // WITH, REMOVE and CALL: copied as they are.
          return clone(c);
        }
      },
      c.node);
}

Statement Rewriter::statement(const Statement& s) const {
  using S = Statement;
  // Each case dereferences get_if without a null check, because kind() has just named the
  // alternative that is held.
  switch (s.kind()) {
    case StatementKind::Query: {
      const auto& q = *s.get_if<S::Query>();
      // The clone supplies every field that is not rewritten; the WHERE, patterns and clauses
      // assigned below are built from the untouched original q and overwrite their cloned
      // counterparts.
      S::Query out = clone(q);  // RETURN, ORDER BY, SKIP and LIMIT stay
      out.where_clause = where(q.where_clause);
      out.patterns = patterns(q.patterns);
      std::vector<Clause> clauses;
      clauses.reserve(q.clauses.size());
      for (const Clause& c : q.clauses) clauses.push_back(clause(c));
      out.clauses = std::move(clauses);
      return S{std::move(out)};
    }
    case StatementKind::CreatePattern:
      return S{S::CreatePattern{patterns(s.get_if<S::CreatePattern>()->patterns)}};
    case StatementKind::MatchThenSet: {
      const auto& m = *s.get_if<S::MatchThenSet>();
      return S{S::MatchThenSet{match_part(m), set_items(m.items)}};
    }
    case StatementKind::MatchThenDelete: {
      const auto& m = *s.get_if<S::MatchThenDelete>();
      return S{S::MatchThenDelete{match_part(m), exprs(m.targets), m.detach}};
    }
    case StatementKind::Merge:
      return S{S::Merge{merge(s.get_if<S::Merge>()->merge)}};
    case StatementKind::Remove: {
      // Like MATCH ... SET and MATCH ... DELETE: the MATCH part reads the
      // element; REMOVE items hold no expression.
      const auto& m = *s.get_if<S::Remove>();
      return S{S::Remove{match_part(m), m.items}};
    }
    case StatementKind::Foreach: {
      const auto& f = *s.get_if<S::Foreach>();
      std::vector<Statement> body;
      body.reserve(f.body.size());
      // An inner FOREACH over the same name owns that name in its body, so the body is cloned, but
      // its list belongs to the outer scope and is rewritten. With the name x, FOREACH (x IN
      // x.items | ...) becomes FOREACH (x IN $x['items'] | ...) with its body unchanged.
      for (const Statement& b : f.body) body.push_back(binds(f.variable) ? clone(b) : statement(b));
      return S{S::Foreach{f.variable, opt(f.list), std::move(body)}};
    }
    default:
      // A statement kind without a case above passes through as a plain copy, so a new kind whose
      // expressions may use the loop variable needs a case here.
      return clone(s);
  }
}

}  // namespace

// The temporary Rewriter lives until the call returns, which is as long as its view of the name is
// needed.
Statement variable_to_param_statement(const Statement& s, std::string_view name) {
  return Rewriter(name).statement(s);
}

ExprPtr variable_to_param_expr(const Expr& e, std::string_view name) {
  return Rewriter(name).expr(e);
}

}  // namespace dadavid::cypher
