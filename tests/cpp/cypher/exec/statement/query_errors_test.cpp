// The kind a failure text is classified as, and the renderings of store
// errors before classification.
#include "cypher/exec/statement/query_errors.h"

#include <gtest/gtest.h>
#include <lmdb.h>

namespace dadavid::cypher {
namespace {

using K = CypherErrorKind;

// Several messages hold words of more than one kind, so the table fixes which wins. "expected a
// list, got 5" is a type error, but "expected a node that was not found" is VariableNotBound. A
// SyntaxError prefix selects no kind: the text behind it decides, so "not found" still gives
// VariableNotBound.
TEST(QueryErrorsTest, KindsFollowTheWordsInRuleOrder) {
  struct Case {
    const char* message;
    K kind;
  } cases[] = {
      {"division by zero", K::Math},
      {"integer overflow in multiplication", K::Math},
      {"node 5 not found", K::VariableNotBound},
      {"unbound variable: x", K::Execution},  // no classifying word
      {"SyntaxError(ProcedureNotFound): procedure `x.y` not found", K::VariableNotBound},
      {"SyntaxError: mixing UNION and UNION ALL in the same query is not allowed", K::Execution},
      {"unique constraint violation: node/edge with label/type N and property k already has "
       "value 1",
       K::Execution},
      {"storage: MDB_MAP_FULL: Environment mapsize limit reached", K::StorageDependency},
      {"MDB_TXN_FULL: Transaction has too many dirty pages", K::StorageDependency},
      {"planner error: cannot plan this", K::Execution},
      {"TYPE MISMATCH in comparison", K::Type},  // case does not matter
      {"TypeError: DELETE expects a node, relationship, or path", K::Type},
      {"expected a list, got 5", K::Type},  // both words
      {"expected a list", K::Execution},    // "expected" alone falls through
      {"expected a node that was not found", K::VariableNotBound},
      {"ÜBERLAUF: OVERFLOW", K::Math},  // non-ASCII letters lowered too
      {"variable `a` is undefined", K::VariableNotBound},
      {"math: bad argument", K::Math},
      {"", K::Execution},
  };
  for (const Case& c : cases) {
    CypherError e = classify_error_message(c.message);
    EXPECT_EQ(e.kind, c.kind) << c.message;
    // Matching ignores case, but the stored text must not be lowered. The "TYPE MISMATCH" and
    // "ÜBERLAUF" rows would fail here if it were.
    EXPECT_EQ(e.message, c.message) << "the text is kept as given";
  }
}

TEST(QueryErrorsTest, DisplayIsThePrefixThenTheMessage) {
  EXPECT_EQ(to_string(classify_error_message("division by zero")), "math error: division by zero");
  // A prefix already in the text selects no kind and is not stripped, so both prefixes show.
  EXPECT_EQ(to_string(classify_error_message("planner error: no plan")),
            "execution error: planner error: no plan");
}

TEST(QueryErrorsTest, CoreErrorsDropOnlyTheInvalidArgumentPrefix) {
  core::CoreError carried = core::CoreError::invalid_argument("division by zero");
  // The prefix that message() shows is gone here, leaving the bare text for the classifier.
  EXPECT_EQ(core_error_to_message(carried), "division by zero");
  EXPECT_EQ(classify_error_message(core_error_to_message(carried)).kind, K::Math);
  // The same error from an index statement is classified from its display.
  EXPECT_EQ(carried.message(), "invalid argument: division by zero");

  // Other core errors keep their whole display text.
  EXPECT_EQ(core_error_to_message(core::CoreError::node_not_found(7)), "node 7 not found");
  core::CoreError storage = core::lmdb::LmdbError::from_code(MDB_MAP_FULL);
  std::string text = core_error_to_message(storage);
  // rfind with position 0 tests only the start of the text. What follows the prefix is left open.
  EXPECT_EQ(text.rfind("storage: ", 0), 0u) << text;
  // Ties the rendering to the classifier: the text built from a real LMDB code must still be
  // recognised as a storage failure.
  EXPECT_EQ(classify_error_message(text).kind, K::StorageDependency);
}

}  // namespace
}  // namespace dadavid::cypher
