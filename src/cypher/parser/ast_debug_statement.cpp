// The debug form of statements, clauses and items.
#include <array>

#include "cypher/parser/ast_debug.h"

namespace dadavid::cypher {
namespace {

// Indexed by StatementKind through statement_kind_name, so the order must match that enum. The
// array size catches a surplus name at compile time but not a missing one, which would leave an
// empty text at the end.
constexpr std::array<std::string_view, 21> kStatementNames = {
    "Query",
    "CreatePattern",
    "MatchThenSet",
    "MatchThenDelete",
    "Merge",
    "CreateIndex",
    "DropIndex",
    "Remove",
    "Union",
    "CreatePatternReturn",
    "MatchThenSetReturn",
    "Foreach",
    "CreateConstraint",
    "DropConstraint",
    "MergeReturn",
    "MatchThenDeleteReturn",
    "RemoveReturn",
    "Copy",
    "ExportDatabase",
    "ImportDatabase",
    "Pipeline",
};
// Indexed by WhereClause::Kind in enum order. Expr is the one kind that has a single operand.
constexpr std::array<std::string_view, 7> kWhereNames = {"Eq", "Ne", "Lt",  "Gt",
                                                         "Le", "Ge", "Expr"};

// Writes only the separators: the callback appends each item to the same string itself. An empty
// list adds nothing, and no separator trails the last item.
template <class T, class F>
void join(std::string& out, const std::vector<T>& items, F&& one) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    one(items[i]);
  }
}

void patterns(std::string& out, const std::vector<Pattern>& ps) {
  join(out, ps, [&](const Pattern& p) { out += debug_text(p); });
}

// Brings its own leading space, so callers add none and an absent condition leaves no gap. The
// keyword is a parameter because WITH can hold two conditions that must be told apart.
void where(std::string& out, std::string_view keyword, const std::optional<WhereClause>& w) {
  if (!w) return;
  out.push_back(' ');
  out += keyword;
  out.push_back(' ');
  out += debug_text(*w);
}

// Shared by SET and by both MERGE branches. One labels item can hold several labels, so the output
// may read n.x = 1, n:A:B. Names are written as stored, without backticks.
void set_items(std::string& out, const std::vector<SetItem>& items) {
  join(out, items, [&](const SetItem& item) {
    if (const auto* p = std::get_if<SetItem::Property>(&item.item)) {
      out += p->variable + "." + p->property + " = " + debug_text(p->expr);
    } else {
      const auto& l = std::get<SetItem::Labels>(item.item);
      out += l.variable;
      for (const auto& label : l.labels) out += ":" + label;
    }
  });
}

// Unlike a SET item, each item here holds exactly one property or one label, so two labels of n
// print as n:A, n:B.
void remove_items(std::string& out, const std::vector<RemoveItem>& items) {
  join(out, items, [&](const RemoveItem& item) {
    if (const auto* p = std::get_if<RemoveItem::Property>(&item.item))
      out += p->variable + "." + p->property;
    else
      out += std::get<RemoveItem::Label>(item.item).variable + ":" +
             std::get<RemoveItem::Label>(item.item).label;
  });
}

// Starts without a space, so it can open a statement. ON CREATE is always printed before ON MATCH,
// whatever order the source had, and an empty list leaves its part out.
void merge(std::string& out, const MergeStatement& m) {
  out += "MERGE " + debug_text(m.pattern);
  if (!m.on_create_set.empty()) {
    out += " ON CREATE SET ";
    set_items(out, m.on_create_set);
  }
  if (!m.on_match_set.empty()) {
    out += " ON MATCH SET ";
    set_items(out, m.on_match_set);
  }
}

// The alias is printed only when one is stored, so n.x and n.x AS y stay distinct.
void projection_items(std::string& out, const std::vector<ReturnItem>& items) {
  join(out, items, [&](const ReturnItem& r) {
    out += debug_text(r.expr);
    if (r.alias) out += " AS " + *r.alias;
  });
}

// Each part that is present starts with a space, and absent parts add nothing. Ascending order is
// the unmarked case; only DESC is written.
void order_skip_limit(std::string& out, const std::optional<OrderBy>& order_by, const ExprPtr& skip,
                      const ExprPtr& limit) {
  if (order_by) {
    out += " ORDER BY ";
    join(out, order_by->items, [&](const SortItem& s) {
      out += debug_text(s.expr);
      if (!s.ascending) out += " DESC";
    });
  }
  if (skip) out += " SKIP " + debug_text(skip);
  if (limit) out += " LIMIT " + debug_text(limit);
}

// Whatever this writes begins with a space, which the Query branch of body relies on. Ordering and
// limits are printed even when there are no return items.
void return_part(std::string& out, const ReturnPart& r) {
  if (!r.return_items.empty()) {
    out += r.distinct ? " RETURN DISTINCT " : " RETURN ";
    projection_items(out, r.return_items);
  }
  order_skip_limit(out, r.order_by, r.skip, r.limit);
}

// With two patterns, true gives MATCH (a) MATCH (b) and false gives MATCH (a), (b). Among the
// callers only the delete without RETURN passes false.
void match_part(std::string& out, const MatchPart& m, bool keyword_per_pattern) {
  if (keyword_per_pattern) {
    for (size_t i = 0; i < m.patterns.size(); ++i)
      out += (i ? " MATCH " : "MATCH ") + debug_text(m.patterns[i]);
  } else {
    out += "MATCH ";
    patterns(out, m.patterns);
  }
  where(out, "WHERE", m.where_clause);
}

// The leading space suits a statement where MATCH comes first; the Delete clause, which has
// nothing before it, strips it again.
void delete_part(std::string& out, bool detach, const std::vector<ExprPtr>& targets) {
  out += detach ? " DETACH DELETE " : " DELETE ";
  join(out, targets, [&](const ExprPtr& e) { out += debug_text(e); });
}

// An absent map prints nothing, while an empty one prints WITH {}, so the two can be told apart.
void options(std::string& out, const std::optional<PropertyMap>& m) {
  if (!m) return;
  out += " WITH {";
  bool first = true;
  for (const auto& e : *m) {
    if (!first) out += ", ";
    first = false;
    out += e.key + ": " + debug_text(e.value);
  }
  out += "}";
}

std::string body(const Statement& s);

// Prints the target of an index or constraint: INDEX (:Person).name for a node label, CONSTRAINT
// ()-[:KNOWS]-().since UNIQUE for a relationship type.
template <class T>
std::string schema(std::string_view keyword, const T& t) {
  std::string out(keyword);
  out += t.is_relationship ? " ()-[:" + t.label + "]-()" : " (:" + t.label + ")";
  out += "." + t.property;
  // Decided per type at compile time: a statement type without an is_required member gets no
  // suffix, so one template serves them all.
  if constexpr (requires { t.is_required; }) out += t.is_required ? " EXISTS" : " UNIQUE";
  return out;
}

// Writes what follows the "Kind: " prefix. The branches are chosen at compile time by node type,
// and each one starts its text without a leading space.
std::string body(const Statement& s) {
  std::string out;
  std::visit(
      [&](const auto& n) {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Statement::Query>) {
          for (size_t i = 0; i < n.clauses.size(); ++i) {
            if (i) out.push_back(' ');
            out += debug_text(n.clauses[i]);
          }
          // The return part is built separately because of its leading space. After MATCH (n) that
          // space is the separator; in a query with no clauses it is cut, so " RETURN 1" becomes
          // "RETURN 1".
          std::string tail;
          return_part(tail, n);
          out += out.empty() && !tail.empty() ? tail.substr(1) : tail;
        } else if constexpr (std::is_same_v<N, Statement::CreatePattern>) {
          out += "CREATE ";
          patterns(out, n.patterns);
        } else if constexpr (std::is_same_v<N, Statement::CreatePatternReturn>) {
          out += "CREATE ";
          patterns(out, n.patterns);
          return_part(out, n);
        } else if constexpr (std::is_same_v<N, Statement::MatchThenSet> ||
                             std::is_same_v<N, Statement::MatchThenSetReturn>) {
          match_part(out, n, true);
          out += " SET ";
          set_items(out, n.items);
          if constexpr (std::is_same_v<N, Statement::MatchThenSetReturn>) return_part(out, n);
        } else if constexpr (std::is_same_v<N, Statement::MatchThenDelete>) {
          match_part(out, n, false);
          delete_part(out, n.detach, n.targets);
        } else if constexpr (std::is_same_v<N, Statement::MatchThenDeleteReturn>) {
          match_part(out, n, true);
          delete_part(out, n.detach, n.targets);
          return_part(out, n);
        } else if constexpr (std::is_same_v<N, Statement::Remove> ||
                             std::is_same_v<N, Statement::RemoveReturn>) {
          match_part(out, n, true);
          out += " REMOVE ";
          remove_items(out, n.items);
          if constexpr (std::is_same_v<N, Statement::RemoveReturn>) return_part(out, n);
        } else if constexpr (std::is_same_v<N, Statement::Merge>) {
          merge(out, n.merge);
        } else if constexpr (std::is_same_v<N, Statement::MergeReturn>) {
          // Each merge repeats its keyword, so two of them read MERGE (a), MERGE (b).
          join(out, n.merges, [&](const MergeStatement& m) { merge(out, m); });
          return_part(out, n);
        } else if constexpr (std::is_same_v<N, Statement::CreateIndex>) {
          out += schema("INDEX", n);
        } else if constexpr (std::is_same_v<N, Statement::DropIndex>) {
          out += schema("INDEX", n);
        } else if constexpr (std::is_same_v<N, Statement::CreateConstraint>) {
          out += schema("CONSTRAINT", n);
        } else if constexpr (std::is_same_v<N, Statement::DropConstraint>) {
          out += schema("CONSTRAINT", n);
        } else if constexpr (std::is_same_v<N, Statement::Union>) {
          // Both sides go through debug_text, so each shows its own kind name, and a nested union
          // prints its own all flag.
          out += debug_text(*n.left) + " | " + debug_text(*n.right);
        } else if constexpr (std::is_same_v<N, Statement::Foreach>) {
          out += "(" + n.variable + " IN " + debug_text(n.list) + " | ";
          // Body statements carry their kind prefix too: (x IN xs | CreatePattern: CREATE (:A)).
          join(out, n.body, [&](const Statement& b) { out += debug_text(b); });
          out += ")";
        } else if constexpr (std::is_same_v<N, Statement::Copy>) {
          out += n.target + " FROM '" + n.path + "'";
          options(out, n.options);
        } else if constexpr (std::is_same_v<N, Statement::ExportDatabase>) {
          out += "'" + n.path + "'";
          options(out, n.options);
        } else if constexpr (std::is_same_v<N, Statement::ImportDatabase>) {
          out += "'" + n.path + "'";
        } else {
          // A node type with no branch above fails to compile here, so a new statement kind cannot
          // be printed wrongly by falling through.
          static_assert(std::is_same_v<N, Statement::Pipeline>);
          join(out, n.statements, [&](const Statement& b) { out += debug_text(b); });
        }
      },
      s.node);
  return out;
}

}  // namespace

// The kind is used as an index with no range check, so it must be one of the enum's values.
std::string_view statement_kind_name(StatementKind k) {
  return kStatementNames[static_cast<size_t>(k)];
}

// Prints the stored variant by name and then its operands. For Expr only the left side is written,
// because the whole condition is held there.
std::string debug_text(const WhereClause& w) {
  std::string out(kWhereNames[static_cast<size_t>(w.kind)]);
  out += "(" + debug_text(w.left);
  if (w.kind != WhereClause::Kind::Expr) out += ", " + debug_text(w.right);
  return out + ")";
}

// Clause text starts without a space; the Query branch of body puts one between clauses.
std::string debug_text(const Clause& c) {
  std::string out;
  std::visit(
      [&](const auto& n) {
        using N = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Clause::Match> ||
                      std::is_same_v<N, Clause::OptionalMatch>) {
          out += std::is_same_v<N, Clause::Match> ? "MATCH " : "OPTIONAL MATCH ";
          // All patterns share one keyword, separated by commas, unlike the statements that repeat
          // MATCH for each pattern.
          join(out, n.match_clauses, [&](const MatchClause& m) { out += debug_text(m.pattern); });
          where(out, "WHERE", n.where_clause);
        } else if constexpr (std::is_same_v<N, Clause::With>) {
          out += n.distinct ? "WITH DISTINCT " : "WITH ";
          projection_items(out, n.items);
          where(out, "WHERE", n.where_clause);
          // Ordering and limits stand between the two conditions, so THEN WHERE is visibly the one
          // stored as where_after.
          order_skip_limit(out, n.order_by, n.skip, n.limit);
          where(out, "THEN WHERE", n.where_after);
        } else if constexpr (std::is_same_v<N, Clause::Unwind>) {
          out += "UNWIND " + debug_text(n.expr) + " AS " + n.variable;
        } else if constexpr (std::is_same_v<N, Clause::Create>) {
          out += "CREATE ";
          patterns(out, n.patterns);
        } else if constexpr (std::is_same_v<N, Clause::Merge>) {
          join(out, n.merges, [&](const MergeStatement& m) { merge(out, m); });
        } else if constexpr (std::is_same_v<N, Clause::Set>) {
          out += "SET ";
          set_items(out, n.items);
        } else if constexpr (std::is_same_v<N, Clause::Delete>) {
          delete_part(out, n.detach, n.targets);
          // Drops the space that delete_part puts first, so the clause begins with its keyword
          // like the others.
          out.erase(0, 1);
        } else if constexpr (std::is_same_v<N, Clause::Remove>) {
          out += "REMOVE ";
          remove_items(out, n.items);
        } else {
          static_assert(std::is_same_v<N, Clause::Call>);
          out += "CALL " + n.name;
          // Parentheses show whether arguments were given: CALL p() has an explicit empty list,
          // CALL p has implicit arguments.
          if (!n.implicit_args) {
            out += "(";
            join(out, n.args, [&](const ExprPtr& e) { out += debug_text(e); });
            out += ")";
          }
          if (n.yield_star) out += " YIELD *";
          // An absent list prints nothing; in a present one each name is followed by its alias
          // only when it has one.
          if (n.yields) {
            out += " YIELD ";
            join(out, *n.yields, [&](const YieldItem& y) {
              out += y.name;
              if (y.alias) out += " AS " + *y.alias;
            });
          }
        }
      },
      c.node);
  return out;
}

std::string debug_text(const Statement& s) {
  std::string out(statement_kind_name(s.kind()));
  // The union's flag is not part of its kind name, so it is added here, giving "Union(all=true): "
  // before the two sides.
  if (const auto* u = s.get_if<Statement::Union>()) out += u->all ? "(all=true)" : "(all=false)";
  return out + ": " + body(s);
}

}  // namespace dadavid::cypher
