// Function-call checks, through the whole parse entry.
#include <gtest/gtest.h>

#include "cypher/validate/function_rules.h"
#include "entry_helpers.h"

namespace dadavid::cypher {
namespace {

using testing::entry_outcome;

// Checks which function calls validation accepts, mostly by running whole queries and comparing
// the complete outcome string. This prefix binds one variable of each graph kind, p as a path, a
// and b as nodes and r as a relationship, so a row needs to add only its own tail. The trailing
// space separates the two. The last test skips the parser and asks is_known_function directly,
// which reaches names a query would not normally spell.
const std::string kPath = "MATCH p = (a)-[r]->(b) ";

// Lookup ignores case, but the message repeats the name as the query wrote it, so Frobnicate keeps
// its capital. A dotted name is matched whole: date.truncate is known and date.trunc is not.
// Several "ok" rows pin down where the check does not reach, such as property maps in CREATE. The
// same SET that passes directly after MATCH is refused once a WITH stands between them.
TEST(ValidateFunctions, NamesIgnoreAsciiCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"RETURN toUpper('a'), TOUPPER('a'), toupper('a')", "ok"},
      {"RETURN frobnicate(1)", "SyntaxError(UnknownFunction): unknown function: frobnicate"},
      {"RETURN Frobnicate(1)", "SyntaxError(UnknownFunction): unknown function: Frobnicate"},
      {"RETURN dadavid.similarity.Jaccard([1], [2])", "ok"},
      {"RETURN date.truncate('day', date())", "ok"},
      {"RETURN date.trunc('day')", "SyntaxError(UnknownFunction): unknown function: date.trunc"},
      // Inside a quantifier calls are not checked.
      {"RETURN any(x IN [1] WHERE frob(x))", "ok"},
      {"MATCH (n) CREATE (m {v: frob(1)})", "ok"},
      {"MATCH (n) WITH n WHERE frob(n) RETURN n",
       "SyntaxError(UnknownFunction): unknown function: frob"},
      {"UNWIND frob() AS x RETURN x", "SyntaxError(UnknownFunction): unknown function: frob"},
      {"MATCH (n) SET n.x = frob()", "ok"},  // the WHERE and SET of MATCH ... SET are not walked
      {"MATCH (n) WITH n SET n.x = frob()", "SyntaxError(UnknownFunction): unknown function: frob"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// The variable's kind decides, not its value. A path given to size() is a TypeError, while
// length(), type() and labels() report InvalidArgumentType. The message spells the function in
// lower case even when the query wrote SIZE. In size(p.x) the argument is a property read and not
// the bare path, so the property error appears instead of the one for size().
TEST(ValidateFunctions, ArgumentKinds) {
  const std::string size_p = "TypeError: size() cannot be applied to path variable 'p'";
  const std::pair<std::string, std::string> cases[] = {
      {kPath + "RETURN size(p)", size_p},
      {kPath + "RETURN SIZE(p)", size_p},
      {kPath + "RETURN length(p)", "ok"},
      {kPath + "RETURN length(a)",
       "SyntaxError(InvalidArgumentType): length() cannot be applied to node or relationship "
       "variable 'a'"},
      {kPath + "RETURN length(r)",
       "SyntaxError(InvalidArgumentType): length() cannot be applied to node or relationship "
       "variable 'r'"},
      {kPath + "RETURN type(a)",
       "SyntaxError(InvalidArgumentType): type() requires a relationship, but 'a' is not"},
      {kPath + "RETURN type(p)",
       "SyntaxError(InvalidArgumentType): type() requires a relationship, but 'p' is not"},
      {kPath + "RETURN type(r)", "ok"},
      {kPath + "RETURN labels(r)",
       "SyntaxError(InvalidArgumentType): labels() requires a node, but 'r' is not"},
      {kPath + "RETURN labels(p)",
       "SyntaxError(InvalidArgumentType): labels() requires a node, but 'p' is not"},
      {kPath + "RETURN labels(a)", "ok"},
      // A path has no properties to read.
      {kPath + "RETURN size(p.x)", "TypeError: a property cannot be read from path variable 'p'"},
      {kPath + "WHERE p.name = 'x' RETURN p",
       "TypeError: a property cannot be read from path variable 'p'"},
      {kPath + "RETURN p.name", "TypeError: a property cannot be read from path variable 'p'"},
      {kPath + "RETURN a.name, r.w, p", "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

// 9223372036854775808 is one more than the largest signed 64-bit integer, so it is refused on its
// own. With a minus sign it is the smallest such integer and must be accepted, so the range check
// has to take the sign into account. Aggregates are refused in the filter as well as in the result
// part of a list comprehension.
TEST(ValidateFunctions, OverflowAndAggregatesInComprehensions) {
  const std::pair<std::string, std::string> cases[] = {
      {"RETURN 9223372036854775808", "SyntaxError(IntegerOverflow): integer literal out of range"},
      {"RETURN -9223372036854775808", "ok"},
      {"RETURN [x IN range(1, 3) | count(*)]",
       "TypeError: list comprehension cannot contain aggregation functions"},
      {"RETURN [x IN [1] WHERE count(*) > 0]",
       "TypeError: list comprehension cannot contain aggregation functions"},
      {"RETURN reduce(s = 0, x IN [1, 2] | s + count(*))",
       "TypeError: reduce() cannot contain aggregation functions"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_outcome(text), expected) << text;
}

TEST(ValidateFunctions, KnownNames) {
  EXPECT_TRUE(is_known_function("vector_dist"));
  EXPECT_TRUE(is_known_function("ToInteger"));
  EXPECT_TRUE(is_known_function("__in__"));
  EXPECT_FALSE(is_known_function("__neg_min_int__"));
  // Only the grammar's exact spelling of the overflow marker exists.
  EXPECT_FALSE(is_known_function("__NEG_MIN_INT__"));
  // Case folding covers ASCII only, so the two non-ASCII bytes keep this name from matching. The
  // hex escape ends at "l" because that is no hex digit; a letter from a to f there would be read
  // into it.
  EXPECT_FALSE(is_known_function("t\xC3\xB6lower"));
  EXPECT_FALSE(is_known_function("count"));  // an aggregate, never a call
}

}  // namespace
}  // namespace dadavid::cypher
