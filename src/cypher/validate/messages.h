// The texts of validation failures. Each is the whole message the query
// error carries; the ones naming a variable or function are built from a
// front part, the name and a back part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dadavid::cypher::msg {

// The result of one check: nothing, or the message of the first broken rule.
using Check = std::optional<std::string>;

// Copies all three parts into a new string, so the message stays valid after the views it was
// built from are gone. The name goes in as given, without escaping; the quotes around it belong to
// the front and back parts, as in "variable '" + "x" + "' not defined".
inline std::string with_name(std::string_view front, std::string_view name, std::string_view back) {
  std::string s(front);
  s += name;
  s += back;
  return s;
}

inline std::string not_in_scope(std::string_view v) {
  return with_name("SyntaxError(UndefinedVariable): variable '", v, "' is not in scope");
}
inline std::string not_defined(std::string_view v) {
  return with_name("SyntaxError(UndefinedVariable): variable '", v, "' not defined");
}
inline std::string order_by_not_in_scope(std::string_view v) {
  return with_name("SyntaxError(UndefinedVariable): variable '", v,
                   "' referenced in ORDER BY is not in scope");
}
inline std::string order_by_not_in_distinct_scope(std::string_view v) {
  return with_name("SyntaxError(UndefinedVariable): variable '", v,
                   "' referenced in ORDER BY is not in DISTINCT scope");
}
inline std::string already_bound(std::string_view v) {
  return with_name("SyntaxError(VariableAlreadyBound): variable '", v, "' is already bound");
}
// Differs from already_bound by calling the variable a relationship variable.
inline std::string relationship_already_bound(std::string_view r) {
  return with_name("SyntaxError(VariableAlreadyBound): relationship variable '", r,
                   "' is already bound");
}
inline std::string already_bound_as_path(std::string_view v) {
  return with_name("SyntaxError(VariableAlreadyBound): variable '", v,
                   "' is already bound as a path");
}
// Narrower than relationship_already_bound: the repeat lies within one MATCH. Cypher does not let
// one MATCH use the same relationship twice, whereas a node variable may recur there, as in
// (a)-->(b)-->(a).
inline std::string relationship_bound_in_clause(std::string_view r) {
  return with_name("SyntaxError(VariableAlreadyBound): relationship variable '", r,
                   "' is already bound in this MATCH clause");
}
inline std::string node_and_relationship(std::string_view v) {
  return with_name("SyntaxError(VariableTypeConflict): variable '", v,
                   "' is used as both a node and a relationship");
}
inline std::string value_used_as_element(std::string_view v) {
  return with_name("SyntaxError(VariableTypeConflict): variable '", v,
                   "' is bound to a value and cannot be used as a graph element");
}
// Two columns under one name, as in RETURN a.x AS n, b.y AS n, could not be told apart by name.
inline std::string column_name_conflict(std::string_view n) {
  return with_name("SyntaxError(ColumnNameConflict): multiple result columns with the name '", n,
                   "'");
}
inline std::string not_a_grouping_key(std::string_view v) {
  return with_name("SyntaxError(AmbiguousAggregationExpression): variable '", v,
                   "' is not a grouping key");
}
// The back part is empty because the name ends the message and is not quoted.
inline std::string unknown_function(std::string_view name) {
  return with_name("SyntaxError(UnknownFunction): unknown function: ", name, "");
}
// Holds two inserted texts, while with_name takes one. The clause is therefore appended afterwards
// and ends the sentence: with "WITH" it closes "is not a grouping key in WITH".
inline std::string order_by_not_grouping_key(std::string_view v, std::string_view clause) {
  std::string s = with_name("SyntaxError: variable '", v,
                            "' referenced in aggregating ORDER BY is not a grouping key in ");
  s += clause;
  return s;
}
// Here the clause takes the place of the name: "RETURN" gives "not allowed when RETURN has no
// aggregation".
inline std::string order_by_aggregation_without_aggregation(std::string_view clause) {
  return with_name("SyntaxError: aggregation in ORDER BY is not allowed when ", clause,
                   " has no aggregation");
}
inline std::string property_of_path(std::string_view v) {
  return with_name("TypeError: a property cannot be read from path variable '", v, "'");
}
// Counterpart of length_of_element: size() is refused for a path, length() for a node or
// relationship. The leading error class differs as well, TypeError here and SyntaxError there.
inline std::string size_of_path(std::string_view v) {
  return with_name("TypeError: size() cannot be applied to path variable '", v, "'");
}
inline std::string length_of_element(std::string_view v) {
  return with_name(
      "SyntaxError(InvalidArgumentType): length() cannot be applied to node or relationship "
      "variable '",
      v, "'");
}
inline std::string type_of_non_relationship(std::string_view v) {
  return with_name("SyntaxError(InvalidArgumentType): type() requires a relationship, but '", v,
                   "' is not");
}
inline std::string labels_of_non_node(std::string_view v) {
  return with_name("SyntaxError(InvalidArgumentType): labels() requires a node, but '", v,
                   "' is not");
}

// The constants from here on name no variable, so they need no building. A check returning one
// must copy it into a std::string, because Check owns its text.
inline constexpr std::string_view kInvalidLabelPredicate =
    "SyntaxError: a label predicate (':Label') requires a variable on its left side";
// A stored relationship has exactly one type, so a pattern such as -[:A|B]-> does not say which to
// write.
inline constexpr std::string_view kCreatedSingleType =
    "SyntaxError(NoSingleRelationshipType): a created relationship must have a single type";
inline constexpr std::string_view kMergedSingleType =
    "SyntaxError(NoSingleRelationshipType): a merged relationship must have a single type";
// A relationship is stored from a start node to an end node, and an undirected pattern does not
// tell which is which. MERGE has no such text here, as Cypher allows an undirected pattern there.
inline constexpr std::string_view kCreatedDirected =
    "SyntaxError(RequiresDirectedRelationship): a created relationship must be directed";
// A range such as *1..3 leaves open how many relationships to write.
inline constexpr std::string_view kCreatedVarLength =
    "SyntaxError(CreatingVarLength): cannot create a variable-length relationship";
inline constexpr std::string_view kMergedVarLength =
    "SyntaxError(CreatingVarLength): cannot merge a variable-length relationship";
// In Cypher null equals nothing, not even null, so a merge on it could never find an existing
// match.
inline constexpr std::string_view kMergeNull =
    "SyntaxError(InvalidArgumentValue): cannot merge on a null property value";
inline constexpr std::string_view kDeleteType =
    "SyntaxError(InvalidArgumentType): DELETE expects a node, relationship, or path";
inline constexpr std::string_view kDeleteLabel =
    "SyntaxError(InvalidDelete): cannot delete a label; use REMOVE to remove labels";
// Later clauses reach a WITH item by name. A bare variable brings its own; an expression such as
// n.age has none until AS gives it one.
inline constexpr std::string_view kWithAlias =
    "SyntaxError(NoExpressionAlias): expression in WITH must be aliased";
// WHERE decides row by row, before groups exist. A condition on an aggregate goes after a WITH
// that names it.
inline constexpr std::string_view kWhereAggregation =
    "SyntaxError(InvalidAggregation): aggregation is not allowed in WHERE";
inline constexpr std::string_view kNestedAggregation =
    "SyntaxError(NestedAggregation): an aggregate may not contain another aggregate";
inline constexpr std::string_view kNonConstantAggregate =
    "SyntaxError(NonConstantExpression): an aggregate may not contain a non-deterministic function";
// The star stands for the variables in scope; with none it would leave a result without columns.
inline constexpr std::string_view kReturnStarEmpty =
    "SyntaxError(NoVariablesInScope): RETURN * without variables in scope is not allowed";
// A variable a query names with a prefix of the names the planner makes
// for what a query leaves unnamed; "_seed_0" written by a user would meet
// the planner's own.
inline std::string reserved_variable(std::string_view v, std::string_view prefix) {
  // The front part ends in an open quote, which the text after the prefix closes. For "_seed_0"
  // and "_seed_" this reads: variable '_seed_0' begins with '_seed_', which is reserved for
  // internal names.
  std::string s = with_name("SyntaxError(ReservedVariableName): variable '", v, "' begins with '");
  s += prefix;
  s += "', which is reserved for internal names";
  return s;
}
// Also the text the marker sweep returns when it meets the grammar's marker call for such a
// literal.
inline constexpr std::string_view kIntegerOverflow =
    "SyntaxError(IntegerOverflow): integer literal out of range";
// An aggregate works across rows, while a comprehension works through the elements of one list
// within a row.
inline constexpr std::string_view kComprehensionAggregate =
    "TypeError: list comprehension cannot contain aggregation functions";
inline constexpr std::string_view kReduceAggregate =
    "TypeError: reduce() cannot contain aggregation functions";

}  // namespace dadavid::cypher::msg
