// Release of statements without recursion through nested statements, and
// copies of query payloads.
#include "cypher/parser/ast_statement.h"

#include <unordered_map>

namespace dadavid::cypher {
namespace {

// Moves the statements this one holds into `out`, leaving it without any.
void take_statements(Statement& s, std::vector<Statement>& out) {
  // Union, Foreach and Pipeline are the kinds whose own fields hold statements; a new nesting kind
  // needs a branch here, or releasing it recurses.
  if (auto* u = s.get_if<Statement::Union>()) {
    // The move leaves an emptied Statement behind the pointer. The reset below destroys that
    // shell, whose destructor finds nothing nested, so the release goes one level deep however
    // long the chain is.
    if (u->left) out.push_back(std::move(*u->left));
    if (u->right) out.push_back(std::move(*u->right));
    u->left.reset();
    u->right.reset();
  } else if (auto* f = s.get_if<Statement::Foreach>()) {
    for (auto& b : f->body) out.push_back(std::move(b));
    f->body.clear();
  } else if (auto* p = s.get_if<Statement::Pipeline>()) {
    for (auto& b : p->statements) out.push_back(std::move(b));
    p->statements.clear();
  }
}

// `clone` is chosen by argument type at instantiation. An absent value stays absent, so options
// that were not written remain distinct from an empty map.
template <class T>
std::optional<T> clone_optional(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return clone(*v);
}

std::vector<ExprPtr> clone_targets(const std::vector<ExprPtr>& targets) {
  return clone_exprs(targets);
}

std::vector<MatchClause> clone_matches(const std::vector<MatchClause>& matches) {
  std::vector<MatchClause> out;
  out.reserve(matches.size());
  for (const auto& m : matches) out.push_back(clone(m));
  return out;
}

std::vector<MergeStatement> clone_merges(const std::vector<MergeStatement>& merges) {
  std::vector<MergeStatement> out;
  out.reserve(merges.size());
  for (const auto& m : merges) out.push_back(clone(m));
  return out;
}

}  // namespace

Clause clone(const Clause& c) {
  return std::visit(
      [](const auto& n) -> Clause {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Clause::Match> ||
                      std::is_same_v<N, Clause::OptionalMatch>) {
          return Clause{N{clone_matches(n.match_clauses), clone_optional(n.where_clause)}};
        } else if constexpr (std::is_same_v<N, Clause::With>) {
          // Values go to fields by position and must follow the declaration order of With. Both
          // WHERE conditions have the same type, so swapping them would still compile.
          return Clause{Clause::With{clone(n.items), clone_optional(n.where_clause),
                                     clone_optional(n.where_after), clone_optional(n.order_by),
                                     clone_expr(n.skip), clone_expr(n.limit), n.distinct}};
        } else if constexpr (std::is_same_v<N, Clause::Unwind>) {
          return Clause{Clause::Unwind{clone_expr(n.expr), n.variable}};
        } else if constexpr (std::is_same_v<N, Clause::Create>) {
          return Clause{Clause::Create{clone(n.patterns)}};
        } else if constexpr (std::is_same_v<N, Clause::Merge>) {
          return Clause{Clause::Merge{clone_merges(n.merges)}};
        } else if constexpr (std::is_same_v<N, Clause::Set>) {
          return Clause{Clause::Set{clone(n.items)}};
        } else if constexpr (std::is_same_v<N, Clause::Delete>) {
          return Clause{Clause::Delete{clone_targets(n.targets), n.detach}};
        } else if constexpr (std::is_same_v<N, Clause::Remove>) {
          return Clause{Clause::Remove{n.items}};
        } else {
          // A clause kind added to the variant without a branch above stops the build here instead
          // of being taken for a CALL.
          static_assert(std::is_same_v<N, Clause::Call>);
          return Clause{Clause::Call{n.name, clone_exprs(n.args), n.implicit_args, n.yields,
                                     n.yield_star, n.resolved}};
        }
      },
      c.node);
}

std::vector<Clause> clone(const std::vector<Clause>& clauses) {
  std::vector<Clause> out;
  out.reserve(clauses.size());
  for (const auto& c : clauses) out.push_back(clone(c));
  return out;
}

// Query inherits from ReturnPart, and both clones assign field by field: a field added to either
// struct must be added here, or the copy keeps its default value.
Statement::Query clone(const Statement::Query& q) {
  Statement::Query out;
  out.return_items = clone(q.return_items);
  out.distinct = q.distinct;
  out.order_by = clone_optional(q.order_by);
  out.skip = clone_expr(q.skip);
  out.limit = clone_expr(q.limit);
  out.where_clause = clone_optional(q.where_clause);
  out.patterns = clone(q.patterns);
  out.clauses = clone(q.clauses);
  return out;
}

ReturnPart clone(const ReturnPart& r) {
  ReturnPart out;
  out.return_items = clone(r.return_items);
  out.distinct = r.distinct;
  out.order_by = clone_optional(r.order_by);
  out.skip = clone_expr(r.skip);
  out.limit = clone_expr(r.limit);
  return out;
}

MatchPart clone(const MatchPart& m) {
  return MatchPart{clone(m.patterns), clone_optional(m.where_clause)};
}

namespace {

std::vector<Statement> clone_statements(const std::vector<Statement>& list) {
  std::vector<Statement> out;
  out.reserve(list.size());
  // This is the full `clone`, so a UNION inside a FOREACH body is copied too. Recursion grows with
  // FOREACH nesting, not with the length of a UNION chain.
  for (const Statement& s : list) out.push_back(clone(s));
  return out;
}

// Any kind but `Union`.
Statement clone_single(const Statement& s) {
  using S = Statement;
  return std::visit(
      [](const auto& n) -> Statement {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, S::Query>) {
          return S{clone(n)};
        } else if constexpr (std::is_same_v<N, S::CreatePattern>) {
          return S{S::CreatePattern{clone(n.patterns)}};
        } else if constexpr (std::is_same_v<N, S::MatchThenSet>) {
          return S{S::MatchThenSet{clone(static_cast<const MatchPart&>(n)), clone(n.items)}};
        } else if constexpr (std::is_same_v<N, S::MatchThenDelete>) {
          return S{S::MatchThenDelete{clone(static_cast<const MatchPart&>(n)),
                                      clone_targets(n.targets), n.detach}};
        } else if constexpr (std::is_same_v<N, S::Merge>) {
          return S{S::Merge{clone(n.merge)}};
        } else if constexpr (std::is_same_v<N, S::Remove>) {
          return S{S::Remove{clone(static_cast<const MatchPart&>(n)), n.items}};
        } else if constexpr (std::is_same_v<N, S::CreatePatternReturn>) {
          return S{
              S::CreatePatternReturn{clone(static_cast<const ReturnPart&>(n)), clone(n.patterns)}};
        } else if constexpr (std::is_same_v<N, S::MatchThenSetReturn>) {
          // With two bases, an uncast `n` would fit both the MatchPart and the ReturnPart overload
          // and be ambiguous. The initialisers follow the order of the bases, then the own fields.
          return S{S::MatchThenSetReturn{clone(static_cast<const MatchPart&>(n)),
                                         clone(static_cast<const ReturnPart&>(n)), clone(n.items)}};
        } else if constexpr (std::is_same_v<N, S::Foreach>) {
          return S{S::Foreach{n.variable, clone_expr(n.list), clone_statements(n.body)}};
        } else if constexpr (std::is_same_v<N, S::MergeReturn>) {
          return S{
              S::MergeReturn{clone(static_cast<const ReturnPart&>(n)), clone_merges(n.merges)}};
        } else if constexpr (std::is_same_v<N, S::MatchThenDeleteReturn>) {
          return S{S::MatchThenDeleteReturn{clone(static_cast<const MatchPart&>(n)),
                                            clone(static_cast<const ReturnPart&>(n)),
                                            clone_targets(n.targets), n.detach}};
        } else if constexpr (std::is_same_v<N, S::RemoveReturn>) {
          return S{S::RemoveReturn{clone(static_cast<const MatchPart&>(n)),
                                   clone(static_cast<const ReturnPart&>(n)), n.items}};
        } else if constexpr (std::is_same_v<N, S::Copy>) {
          return S{S::Copy{n.target, n.path, clone_optional(n.options)}};
        } else if constexpr (std::is_same_v<N, S::ExportDatabase>) {
          return S{S::ExportDatabase{n.path, clone_optional(n.options)}};
        } else if constexpr (std::is_same_v<N, S::Pipeline>) {
          return S{S::Pipeline{clone_statements(n.statements), n.heads}};
        } else if constexpr (std::is_same_v<N, S::Union>) {
          return S{S::Union{nullptr, nullptr, n.all}};  // children: see `clone`
        } else {
          // Index, constraint and IMPORT statements hold only names.
          return S{N(n)};
        }
      },
      s.node);
}

}  // namespace

// The first pass lists the root and the statements reachable through unions, parents before
// children; the second walks the list backwards and joins finished copies. For A UNION (B UNION
// C), with U1 the outer and U2 the inner union, `order` becomes U1, U2, C, B, A, and the copies
// are made as A, B, C, U2, U1.
Statement clone(const Statement& root) {
  // Unions in pre-order; built in reverse, so both children of a union are
  // ready before it is.
  std::vector<const Statement*> order;
  std::vector<const Statement*> todo{&root};
  while (!todo.empty()) {
    const Statement* s = todo.back();
    todo.pop_back();
    order.push_back(s);
    if (const auto* u = s->get_if<Statement::Union>()) {
      if (u->left) todo.push_back(u->left.get());
      if (u->right) todo.push_back(u->right.get());
    }
  }
  // Finished copies wait here under the address of their source until the parent claims them. The
  // source is not changed meanwhile, so the addresses stay valid.
  std::unordered_map<const Statement*, Statement> built;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Statement* s = *it;
    // For a union this yields only the `all` flag and null children, filled in below; a FOREACH or
    // pipeline comes back complete.
    Statement copy = clone_single(*s);
    if (const auto* u = s->get_if<Statement::Union>()) {
      auto* cu = copy.get_if<Statement::Union>();
      auto take = [&](const StatementPtr& child) -> StatementPtr {
        if (!child) return nullptr;
        // The child was listed after its parent, so walking backwards its copy already exists; in
        // another order the node handle could be empty and `mapped` invalid. A child has one
        // owner, so its entry is taken once.
        auto node = built.extract(child.get());
        return std::make_unique<Statement>(std::move(node.mapped()));
      };
      cu->left = take(u->left);
      cu->right = take(u->right);
    }
    built.emplace(s, std::move(copy));
  }
  // The other entries have been claimed by their parents, so the root's copy is the one left;
  // Statement is move-only and has to be moved out.
  return std::move(built.at(&root));
}

// This body runs before `node` is destroyed, so nested statements are gone by then. For a union of
// A and U2, where U2 holds B and C, `pending` goes from A, U2 to A, B, C and then shrinks to
// empty.
Statement::~Statement() {
  std::vector<Statement> pending;
  take_statements(*this, pending);
  while (!pending.empty()) {
    Statement s = std::move(pending.back());
    // The pop must come before new children are pushed, or it would drop a child instead of the
    // moved-from shell. Emptying `s` before it leaves scope gives its own destructor nothing to
    // unwind.
    pending.pop_back();
    take_statements(s, pending);
  }
}

}  // namespace dadavid::cypher
