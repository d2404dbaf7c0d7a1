// The root of the Cypher syntax tree: `Statement` with its 21 kinds and
// `Clause`, the building block of a general query.
//
// A statement owns everything inside it. Parsed statements are shared whole
// (by reference count, outside this header); the executor copies a whole
// statement only to rewrite it (a FOREACH body), and parts with the clone
// functions of the expression, pattern and item headers. Releasing a statement walks nested UNION,
// FOREACH and pipeline statements with a work list, so a long UNION chain cannot overflow a stack.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/ast_items.h"
#include "cypher/parser/ast_pattern.h"
#include "json/value.h"

namespace dadavid::cypher {

// The rows a procedure call produced, filled in a copy of the query by the
// executor; the parser leaves it absent.
// The rows are shared, never copied: a procedure may answer a row per node,
// and the clause, its copies and the plan made from it read the same rows.
struct ResolvedCall {
  std::vector<std::string> output_vars;
  // Each row in the order of output_vars; never null.
  std::shared_ptr<const std::vector<std::vector<json::Value>>> rows;
};

struct YieldItem {
  std::string name;
  std::optional<std::string> alias;
  friend bool operator==(const YieldItem&, const YieldItem&) = default;
};

// Declaration order is part of the interface.
enum class ClauseKind : uint8_t {
  Match,
  OptionalMatch,
  With,
  Unwind,
  Create,
  Merge,
  Set,
  Delete,
  Remove,
  Call,
};

struct Clause {
  struct Match {
    std::vector<MatchClause> match_clauses;
    std::optional<WhereClause> where_clause;
  };
  struct OptionalMatch {
    std::vector<MatchClause> match_clauses;
    std::optional<WhereClause> where_clause;
  };
  // WITH [DISTINCT] items [WHERE a] [ORDER BY ...] [SKIP n] [LIMIT m] [WHERE b]
  struct With {
    std::vector<ReturnItem> items;
    std::optional<WhereClause> where_clause;
    std::optional<WhereClause> where_after;
    std::optional<OrderBy> order_by;
    ExprPtr skip;
    ExprPtr limit;
    bool distinct = false;
  };
  struct Unwind {
    ExprPtr expr;
    std::string variable;
  };
  struct Create {
    std::vector<Pattern> patterns;
  };
  struct Merge {
    std::vector<MergeStatement> merges;
  };
  struct Set {
    std::vector<SetItem> items;
  };
  struct Delete {
    std::vector<ExprPtr> targets;
    bool detach = false;
  };
  struct Remove {
    std::vector<RemoveItem> items;
  };
  // CALL name[(args)] [YIELD ...]; `implicit_args` when no argument list is
  // written, `yields` absent when no YIELD is written.
  struct Call {
    std::string name;
    std::vector<ExprPtr> args;
    bool implicit_args = false;
    std::optional<std::vector<YieldItem>> yields;
    bool yield_star = false;
    std::optional<ResolvedCall> resolved;
  };

  using Node =
      std::variant<Match, OptionalMatch, With, Unwind, Create, Merge, Set, Delete, Remove, Call>;
  Node node;

  ClauseKind kind() const noexcept { return static_cast<ClauseKind>(node.index()); }
};

// The fields of a statement that ends with RETURN; empty and false when the
// statement has none.
struct ReturnPart {
  std::vector<ReturnItem> return_items;
  bool distinct = false;
  std::optional<OrderBy> order_by;
  ExprPtr skip;
  ExprPtr limit;
};

// The MATCH patterns and optional WHERE that several short forms begin with.
struct MatchPart {
  std::vector<Pattern> patterns;
  std::optional<WhereClause> where_clause;
};

enum class StatementKind : uint8_t {
  Query,
  CreatePattern,
  MatchThenSet,
  MatchThenDelete,
  Merge,
  CreateIndex,
  DropIndex,
  Remove,
  Union,
  CreatePatternReturn,
  MatchThenSetReturn,
  Foreach,
  CreateConstraint,
  DropConstraint,
  MergeReturn,
  MatchThenDeleteReturn,
  RemoveReturn,
  Copy,
  ExportDatabase,
  ImportDatabase,
  Pipeline,
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;

struct Statement {
  // The general query. `patterns` and `where_clause` copy those of the first
  // clause when it is a plain MATCH.
  struct Query : ReturnPart {
    std::optional<WhereClause> where_clause;
    std::vector<Pattern> patterns;
    std::vector<Clause> clauses;
  };
  struct CreatePattern {
    std::vector<Pattern> patterns;
  };
  struct MatchThenSet : MatchPart {
    std::vector<SetItem> items;
  };
  struct MatchThenDelete : MatchPart {
    std::vector<ExprPtr> targets;
    bool detach = false;
  };
  struct Merge {
    MergeStatement merge;
  };
  // `label` is the relationship type when `is_relationship`.
  struct CreateIndex {
    std::string label;
    std::string property;
    bool is_relationship = false;
  };
  struct DropIndex {
    std::string label;
    std::string property;
    bool is_relationship = false;
  };
  struct Remove : MatchPart {
    std::vector<RemoveItem> items;
  };
  // A chain nests to the right: `right` holds the whole rest of the chain.
  struct Union {
    StatementPtr left;
    StatementPtr right;
    bool all = false;
  };
  struct CreatePatternReturn : ReturnPart {
    std::vector<Pattern> patterns;
  };
  struct MatchThenSetReturn : MatchPart, ReturnPart {
    std::vector<SetItem> items;
  };
  struct Foreach {
    std::string variable;
    ExprPtr list;
    std::vector<Statement> body;
  };
  // `is_required` for ASSERT EXISTS (a required property), else IS UNIQUE.
  struct CreateConstraint {
    std::string label;
    std::string property;
    bool is_required = false;
    bool is_relationship = false;
  };
  struct DropConstraint {
    std::string label;
    std::string property;
    bool is_required = false;
    bool is_relationship = false;
  };
  struct MergeReturn : ReturnPart {
    std::vector<MergeStatement> merges;
  };
  struct MatchThenDeleteReturn : MatchPart, ReturnPart {
    std::vector<ExprPtr> targets;
    bool detach = false;
  };
  struct RemoveReturn : MatchPart, ReturnPart {
    std::vector<RemoveItem> items;
  };
  struct Copy {
    std::string target;
    std::string path;
    std::optional<PropertyMap> options;
  };
  struct ExportDatabase {
    std::string path;
    std::optional<PropertyMap> options;
  };
  struct ImportDatabase {
    std::string path;
  };
  // Several statements of one text; never nested, never of one statement.
  // `heads` holds the opening words of each statement's text, in the same
  // order, so that a failure can say which statement it was.
  struct Pipeline {
    std::vector<Statement> statements;
    std::vector<std::string> heads;
  };

  using Node =
      std::variant<Query, CreatePattern, MatchThenSet, MatchThenDelete, Merge, CreateIndex,
                   DropIndex, Remove, Union, CreatePatternReturn, MatchThenSetReturn, Foreach,
                   CreateConstraint, DropConstraint, MergeReturn, MatchThenDeleteReturn,
                   RemoveReturn, Copy, ExportDatabase, ImportDatabase, Pipeline>;

  explicit Statement(Node n) : node(std::move(n)) {}
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement();

  StatementKind kind() const noexcept { return static_cast<StatementKind>(node.index()); }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(&node);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&node);
  }

  Node node;
};

// Deep copies of the parts of a statement that later stages copy: the
// executor resolves procedure calls in a copy of a query's payload.
Clause clone(const Clause& c);
std::vector<Clause> clone(const std::vector<Clause>& clauses);
Statement::Query clone(const Statement::Query& q);
ReturnPart clone(const ReturnPart& r);
MatchPart clone(const MatchPart& m);
// The whole statement, nested statements included; a UNION chain of any
// length is copied without recursion along the chain.
Statement clone(const Statement& s);

}  // namespace dadavid::cypher
