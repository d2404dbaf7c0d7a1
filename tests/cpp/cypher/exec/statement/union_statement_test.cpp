// UNION's helpers on inputs the query text cannot easily produce: column
// names holding control characters, and chains nested on either side.
#include "cypher/exec/statement/union_statement.h"

#include <gtest/gtest.h>

namespace dadavid::cypher {
namespace {

TEST(UnionColumnList, NamesAreQuotedWithTheirEscapes) {
  EXPECT_EQ(render_column_list({}), "[]");
  EXPECT_EQ(render_column_list({"a", "b c"}), R"(["a", "b c"])");
  // The explicit length 8 keeps the trailing NUL, where a plain C string would end at z. Tab,
  // return, newline and NUL get short escapes, while other control characters become unpadded hex,
  // as U+0085 does from its two bytes c2 85. The printable é passes through as its own bytes.
  EXPECT_EQ(render_column_list(
                {"q\"b\\", std::string("t\tr\rn\nz\0", 8), "\x01\x7f", "\xc2\x85", "\xc3\xa9"}),
            "[\"q\\\"b\\\\\", \"t\\tr\\rn\\nz\\0\", \"\\u{1}\\u{7f}\", \"\\u{85}\", \"\xc3\xa9\"]");
}

TEST(UnionColumnList, MismatchNamesBothSidesWithAnEmDash) {
  QueryResult left, right;
  left.columns = {"a"};
  right.columns = {"b"};
  auto r = combine_union_sides(std::move(left), std::move(right), false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SyntaxError: UNION column mismatch \u2014 left [\"a\"], right [\"b\"]");
}

// An empty query is enough, because these cases differ only in nesting and flags.
StatementPtr leaf() {
  return std::make_unique<Statement>(Statement::Query{});
}

StatementPtr chain(StatementPtr left, StatementPtr right, bool all) {
  return std::make_unique<Statement>(Statement::Union{std::move(left), std::move(right), all});
}

// For results of chain() only, since the pointer is dereferenced unchecked. The reference points
// into the statement, which must outlive it.
const Statement::Union& as_union(const StatementPtr& s) {
  return *s->get_if<Statement::Union>();
}

TEST(UnionMixing, FoundWhicheverSideTheChainNestsOn) {
  struct Case {
    StatementPtr s;
    bool mixes;
  };
  // The last two cases put the odd flag two levels below the root, once on each side, so comparing
  // the root with its direct children alone would miss it.
  Case cases[] = {
      {chain(leaf(), leaf(), false), false},
      {chain(chain(leaf(), leaf(), true), leaf(), true), false},
      {chain(leaf(), chain(leaf(), leaf(), false), false), false},
      {chain(chain(leaf(), leaf(), false), leaf(), true), true},
      {chain(leaf(), chain(leaf(), leaf(), true), false), true},
      {chain(leaf(), chain(leaf(), chain(leaf(), leaf(), true), false), false), true},
      {chain(chain(chain(leaf(), leaf(), true), leaf(), false), leaf(), false), true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(union_mixes_all(as_union(cases[i].s)), cases[i].mixes) << "case " << i;
}

// Without ALL, the rows 1, 2, 1 and 1.0, 3 come out as 1, 2, 3. The integer 1 equals 1.0, and the
// output shows 1 because the earlier row is kept.
TEST(UnionRows, DuplicatesGoUnlessAllAndTheFirstStays) {
  auto side = [](std::vector<std::vector<Value>> rows) {
    QueryResult r;
    r.columns = {"x"};
    r.rows = std::move(rows);
    // Each side claims 7 statements so that the expected count of 1 can be neither copied from a
    // side nor summed to 14.
    r.statement_count = 7;
    return r;
  };
  auto distinct = combine_union_sides(side({{Value(1)}, {Value(2)}, {Value(1)}}),
                                      side({{Value(1.0)}, {Value(3)}}), false);
  ASSERT_TRUE(distinct.ok());
  EXPECT_EQ(
      distinct->to_json(),
      R"({"columns":["x"],"records":[{"values":[1]},{"values":[2]},{"values":[3]}],"statement_count":1})");
  auto all = combine_union_sides(side({{Value(1)}}), side({{Value(1.0)}}), true);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->to_json(),
            R"({"columns":["x"],"records":[{"values":[1]},{"values":[1.0]}],"statement_count":1})");
}

}  // namespace
}  // namespace dadavid::cypher
