// ORDER BY: the order of mixed kinds in both directions, ties in input
// order, keys that read a projected column, failing keys ending the query,
// and the bounded sort under a LIMIT giving exactly the first k rows of the
// full sort while holding at most 2k rows.
#include <gtest/gtest.h>

#include <random>

#include "cypher/exec/row/count_window.h"
#include "cypher/exec/row/sort_indices.h"
#include "cypher/exec/row/sort_rows.h"
#include "cypher/parser/expr_parser.h"
#include "cypher/value/total_order.h"
#include "pipeline_fixture.h"

namespace dadavid::cypher::testing {
namespace {

// Parameters default to an empty JSON map, so a case names a third string only when its query uses
// a `$` parameter.
struct QueryCase {
  std::string_view query;
  std::string_view expected;
  std::string_view params = "{}";
};

// Most queries here draw their rows from UNWIND and need no stored data. The trailing underscore
// leaves the name `Ordering` free for the comparison result that later tests check.
class Ordering_ : public PipelineTest {
 protected:
  void run_cases(const std::vector<QueryCase>& cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
    // query text tells which one failed.
    for (const QueryCase& c : cases) EXPECT_EQ(query(c.query, c.params), c.expected) << c.query;
  }
};

// The eight mixed values all rank differently, so DESC must give the exact reverse, with null
// moving from last to first. Lists compare element by element and a prefix comes first: [1], then
// [1, 0], then [1, 2].
TEST_F(Ordering_, KindsInBothDirections) {
  run_cases({
      {"UNWIND [2, null, 'b', 1.5, 0.0 / 0.0, [1], {a: 1}, true] AS x RETURN x ORDER BY x",
       R"([[{"a":1}],[[1]],["b"],[true],[1.5],[2],[{"__type__":"__NaN__"}],[null]])"},
      {"UNWIND [2, null, 'b', 1.5, 0.0 / 0.0, [1], {a: 1}, true] AS x RETURN x ORDER BY x DESC",
       R"([[null],[{"__type__":"__NaN__"}],[2],[1.5],[true],["b"],[[1]],[{"a":1}]])"},
      {"UNWIND [[2], [1, 3], [1, 0], [1], [1, 2]] AS x RETURN x ORDER BY x",
       "[[[1]],[[1,0]],[[1,2]],[[1,3]],[[2]]]"},
      {"UNWIND [[1, 1], [1, 2], [0, 5]] AS p RETURN p ORDER BY p[0], p[1] DESC",
       "[[[0,5]],[[1,2]],[[1,1]]]"},
  });
}

// DESC reverses the comparison, not the rows: 1, 1.0 and 1 come out as a, c, e in both directions.
// In the `$big` case an exact integer comparison would put b first, so the order a, b shows the
// tie. A constant key ties all rows and leaves the input order.
TEST_F(Ordering_, TiesKeepInputOrder) {
  run_cases({
      {"UNWIND [[1, 'a'], [null, 'b'], [1.0, 'c'], [null, 'd'], [1, 'e']] AS p "
       "WITH p ORDER BY p[0] RETURN p[1] AS t",
       R"([["a"],["c"],["e"],["b"],["d"]])"},
      {"UNWIND [[1, 'a'], [null, 'b'], [1.0, 'c'], [null, 'd'], [1, 'e']] AS p "
       "WITH p ORDER BY p[0] DESC RETURN p[1] AS t",
       R"([["b"],["d"],["a"],["c"],["e"]])"},
      // 2^63 - 1 and 2^63 are the same float.
      {"UNWIND [[$big, 'a'], [9223372036854775807, 'b']] AS p "
       "WITH p ORDER BY p[0] RETURN p[1] AS t",
       R"([["a"],["b"]])", R"({"big": 9223372036854775808})"},
      // Temporal values of different kinds and plain maps tie among maps;
      // the infinities sort among the numbers.
      {"UNWIND [[1.0 / 0.0, 'a'], [{k: 1}, 'b'], [date('2020-01-01'), 'c'], [time('10:00'), 'd'], "
       "[-1.0 / 0.0, 'e'], [2, 'f']] AS p WITH p ORDER BY p[0] RETURN p[1] AS t",
       R"([["b"],["c"],["d"],["e"],["f"],["a"]])"},
      {"UNWIND [3, 1, 2] AS x RETURN x ORDER BY $p", "[[3],[1],[2]]", R"({"p": 7})"},
  });
}

TEST_F(Ordering_, KeysReadTheColumnsOfTheProjectionBelow) {
  write_graph([&](GraphWriter& w) {
    // Created in an order that is neither ascending nor descending by name, so a sort that did
    // nothing, or ran the wrong way, changes the result. The last case below also relies on this
    // creation order coming back from the scan.
    for (std::string_view name : {"Cy", "Al", "Bo"})
      w.node({"P"}, std::string(R"({"name": ")") + std::string(name) + "\"}");
  });
  run_cases({
      {"MATCH (n:P) RETURN n.name ORDER BY n.name", R"([["Al"],["Bo"],["Cy"]])"},
      {"MATCH (n:P) RETURN n.name AS name ORDER BY n.name DESC", R"([["Cy"],["Bo"],["Al"]])"},
      {"MATCH (n:P) RETURN n.name AS name ORDER BY name LIMIT 2", R"([["Al"],["Bo"]])"},
      {"MATCH (n:P) RETURN count(*) ORDER BY count(*)", "[[3]]"},
      // Nodes tie, in either direction: the scan's order stays.
      {"MATCH (n:P) WITH n ORDER BY n DESC RETURN n.name", R"([["Cy"],["Al"],["Bo"]])"},
  });
}

// A key that fails for any reason but an unbound variable is the query's
// failure, with or without a limit: never a null key.
TEST_F(Ordering_, FailingKeysEndTheQuery) {
  // The three tails cover a sort without a limit, a bounded one and one with a skip. In the first
  // query x = 1 gives a valid key and only the second row fails, so the error must surface even
  // when LIMIT 1 wants a single row.
  for (std::string_view tail : {"", " LIMIT 1", " SKIP 1 LIMIT 5"}) {
    std::string q = "UNWIND [1, 0] AS x RETURN x ORDER BY 10 / x" + std::string(tail);
    EXPECT_EQ(query(q), "error: ArithmeticError: division by zero in 10 / 0") << q;
    q = "UNWIND [1, 2] AS x RETURN x ORDER BY x - 'a'" + std::string(tail);
    // Only the 17 characters of "error: TypeError:" are compared, which leaves the rest of the
    // message free to change.
    EXPECT_EQ(query(q).substr(0, 17), "error: TypeError:") << q;
  }
}

// The bounds run from zero rows, through a cut inside the five, to more than there are. With DESC
// the order is 5, 4, 3, 2, 1, so SKIP 1 LIMIT 2 leaves 4 and 3. In the last case skip and limit
// add up to 2^63, one past the largest signed 64-bit integer.
TEST_F(Ordering_, Limits) {
  run_cases({
      {"UNWIND [5, 3, 4, 1, 2] AS x RETURN x ORDER BY x LIMIT 0", "[]"},
      {"UNWIND [5, 3, 4, 1, 2] AS x RETURN x ORDER BY x LIMIT 2", "[[1],[2]]"},
      {"UNWIND [5, 3, 4, 1, 2] AS x RETURN x ORDER BY x DESC SKIP 1 LIMIT 2", "[[4],[3]]"},
      {"UNWIND [5, 3, 4, 1, 2] AS x RETURN x ORDER BY x LIMIT 10", "[[1],[2],[3],[4],[5]]"},
      // A limit of any size reserves nothing by it.
      {"UNWIND [5, 3, 4, 1, 2] AS x RETURN x ORDER BY x SKIP 1 LIMIT 9223372036854775807",
       "[[2],[3],[4],[5]]"},
  });
}

// The one-shot operators hand out what they computed 256 rows at a time,
// then end, and stay ended.
TEST_F(Ordering_, SortAndAggregateHandOutBatchesOf256) {
  // Each query yields 600 rows: 600 sorted, 600 groups of one since every x is distinct, and 700
  // cut to 600 by the limit.
  for (std::string_view q : {"UNWIND range(1, 600) AS x RETURN x ORDER BY -x",
                             "UNWIND range(1, 600) AS x RETURN x, count(*) AS n",
                             "UNWIND range(1, 700) AS x RETURN x ORDER BY x DESC LIMIT 600"}) {
    PlanPtr plan = plan_of(q);
    ASSERT_TRUE(plan) << q;
    PullContext ctx = context(schema_of(*plan));
    // Opened before lowering and kept until the last pull, as in `run_plan`. The pulls are made by
    // hand here because `pull_to_end` would gather the rows into one batch and hide the sizes.
    EntityCachesScope caches;
    StatePtr root = lower_plan(*plan);
    std::string sizes;
    // 600 rows make batches of 256, 256 and 88; the fourth and fifth pulls check that an ended
    // operator keeps returning empty batches.
    for (int i = 0; i < 5; ++i) {
      auto b = next_batch(*root, ctx);
      ASSERT_TRUE(b.ok()) << b.error();
      sizes += std::to_string(b->size()) + " ";
    }
    EXPECT_EQ(sizes, "256 256 88 0 0 ") << q;
  }
}

// Rows of (key a, key b, id): few distinct keys, so nearly every row ties
// with others; integers and floats that are equal, nulls and texts mixed in.
RowBatch tie_heavy_rows(size_t n, std::mt19937_64& rng, const RowSchemaPtr& schema) {
  // Eight entries but six sort positions, since 1 ties with 1.0 and 2 with 2.0.
  const std::vector<Value> pool = {Value(1),   Value(1.0), Value(2),  Value(),
                                   Value("a"), Value(0.5), Value(-1), Value(2.0)};
  RowBatch rows;
  for (size_t i = 0; i < n; ++i) {
    rows.push_back(new_row(schema));
    row_set(rows.back(), "a", Slot(pool[rng() % pool.size()]));
    // Draws from the first three entries only, 1, 1.0 and 2, so the second key has just two sort
    // positions and leaves many ties for input order to settle.
    row_set(rows.back(), "b", Slot(pool[rng() % 3]));
    // The id is the row's input position, which makes it unique and lets a test see whether tied
    // rows kept their order.
    row_set(rows.back(), "id", Slot(Value(static_cast<uint64_t>(i))));
  }
  return rows;
}

// Each id is followed by a space, the last one too: ids 3 and 2 give "N3 N2 ".
std::string ids_of(const RowBatch& rows) {
  std::string out;
  for (const Row& r : rows) out += slot_key(row_get(r, "id")) + " ";
  return out;
}

// The flag beside each key text is true for ascending, false for descending.
std::vector<SortItem> sort_items(std::initializer_list<std::pair<std::string_view, bool>> keys) {
  std::vector<SortItem> items;
  for (auto [text, ascending] : keys) {
    auto e = parse_expression(text);
    EXPECT_TRUE(e.ok()) << text;
    items.push_back(SortItem{std::move(e).value(), ascending});
  }
  return items;
}

// The unbounded sort is the reference, and each bounded run over the same rows must give its first
// k.
TEST_F(Ordering_, BoundedSortEqualsFullSortThenTakeK) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"a", "b", "id"}) register_row_variable(*schema, n);
  const std::vector<SortItem> items = sort_items({{"a", true}, {"b", false}});
  EvalEnv env{&graph(), Value()};
  // A fixed seed repeats the same rows, limits and batch sizes on each run, so a failure can be
  // reproduced.
  std::mt19937_64 rng(7);
  for (size_t n : {0, 1, 2, 5, 64, 300, 1000}) {
    for (int round = 0; round < 3; ++round) {
      RowBatch input = tie_heavy_rows(n, rng, schema);
      RowSorter full_sorter(items, std::nullopt);
      // Passed without a move, because the bounded runs below slice their batches from the same
      // rows.
      ASSERT_TRUE(full_sorter.add(env, input).ok());
      const RowBatch full = full_sorter.finish();
      ASSERT_EQ(full.size(), n);
      // Limits below, at and just above the row count, a random one from 0 to n + 1, and the
      // largest possible. Adding 2 keeps the modulus above zero when n is 0.
      std::vector<uint64_t> ks = {0, 1, 3, n, n + 1, rng() % (n + 2), UINT64_MAX};
      for (uint64_t k : ks) {
        RowSorter bounded(items, k);
        // Fed in batches of random sizes, as a pipeline would.
        for (size_t at = 0; at < n;) {
          // At least one row, so the loop advances, and at most 300 or what is left. With n = 0
          // nothing is added and `finish` runs on an empty sorter.
          const size_t len = std::min<size_t>(n - at, 1 + rng() % 300);
          RowBatch batch(input.begin() + at, input.begin() + at + len);
          ASSERT_TRUE(bounded.add(env, std::move(batch)).ok());
          // Checked after each batch: with k = 3 at most 6 rows may remain, even after a batch of
          // 300. For k above n the row count is the limit, which also avoids doubling UINT64_MAX.
          EXPECT_LE(bounded.held(), k > n ? n : 2 * k);
          at += len;
        }
        RowBatch top = bounded.finish();
        // k is clamped to n, since an iterator past the end of `full` would be invalid.
        RowBatch expected(full.begin(), full.begin() + std::min<uint64_t>(k, n));
        // Comparing ids instead of keys also catches a wrong choice among rows whose keys tie.
        EXPECT_EQ(ids_of(top), ids_of(expected)) << "n=" << n << " k=" << k;
      }
    }
  }
}

TEST_F(Ordering_, FullSortIsStableAndOrdered) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"a", "b", "id"}) register_row_variable(*schema, n);
  const std::vector<SortItem> items = sort_items({{"a", false}});
  EvalEnv env{&graph(), Value()};
  std::mt19937_64 rng(11);
  auto sorted = sort_rows(env, tie_heavy_rows(500, rng, schema), items, std::nullopt);
  ASSERT_TRUE(sorted.ok());
  // Checking neighbours is enough, because the order is transitive.
  for (size_t i = 1; i < sorted->size(); ++i) {
    const Value& x = row_get((*sorted)[i - 1], "a")->value();
    const Value& y = row_get((*sorted)[i], "a")->value();
    // The false matches the descending flag of the sort item, so a correctly sorted pair never
    // compares as Greater.
    Ordering o = compare_order_key(x, y, false);
    ASSERT_NE(o, Ordering::Greater) << i;
    if (o == Ordering::Equal) {
      // Among equal keys the ids still rise although the key is descending, which is what
      // stability means here.
      EXPECT_LT(row_get((*sorted)[i - 1], "id")->value().as_u64(),
                row_get((*sorted)[i], "id")->value().as_u64());
    }
  }
}

// Rows that no longer bind a key's variable: the key reads the projected
// column "v.p", else "p" (value slots only), else keys as null, which keeps
// input order.
TEST_F(Ordering_, UnboundKeysFallBackOnColumns) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : {"id", "name", "z.name"}) register_row_variable(*schema, n);
  EvalEnv env{&graph(), Value()};
  auto rows = [&](bool with_dotted) {
    RowBatch out;
    for (uint64_t i = 0; i < 4; ++i) {
      out.push_back(new_row(schema));
      row_set(out.back(), "id", Slot(Value(i)));
      // Names run b, a, b, a, so sorting by them gives ids 1, 3, 0, 2. The dotted column runs 3,
      // 2, 1, 0 and gives the reverse of the input, so the result shows which column was read.
      row_set(out.back(), "name", Slot(Value(i % 2 ? "a" : "b")));
      if (with_dotted) row_set(out.back(), "z.name", Slot(Value(3 - i)));
    }
    return out;
  };
  struct Case {
    std::string_view key;
    bool with_dotted;
    std::string_view ids;
  };
  const Case cases[] = {
      {"z.name", true, "N3 N2 N1 N0 "},   // the column "z.name" wins
      {"z.name", false, "N1 N3 N0 N2 "},  // else "name"
      {"z", false, "N0 N1 N2 N3 "},       // nothing: null keys
      {"count(*)", false, "N0 N1 N2 N3 "},
  };
  for (const Case& c : cases) {
    auto sorted = sort_rows(env, rows(c.with_dotted), sort_items({{c.key, true}}), 3);
    ASSERT_TRUE(sorted.ok()) << c.key << ": " << sorted.error();
    std::string want(c.ids);
    // Each id takes three characters, as in "N3 ", so nine characters are the first three rows.
    want = want.substr(0, 9);  // the limit keeps three
    EXPECT_EQ(ids_of(*sorted), want) << c.key;
  }
}

TEST(SortIndices, SelectionGivesTheFirstPositionsOfTheFullSort) {
  std::mt19937_64 rng(3);
  const std::vector<Value> pool = {Value(1), Value(1.0), Value(), Value("x"), Value(0.25)};
  for (size_t n : {1, 2, 10, 257}) {
    VectorizedSortContext ctx;
    ctx.keys.resize(2);
    ctx.keys[1].ascending = false;
    for (size_t i = 0; i < n; ++i) {
      ctx.keys[0].column.push_back(pool[rng() % pool.size()]);
      // Draws only 1 or 1.0, which tie, so this descending key never decides and rows with equal
      // first keys fall through to their positions.
      ctx.keys[1].column.push_back(pool[rng() % 2]);
    }
    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t{0});
    std::vector<size_t> full = all;
    sort_indices_stable(full, ctx);
    // Strictly Less, not Equal, even for tied keys: the position is the last tie-breaker, so no
    // two indices compare as equal.
    for (size_t i = 1; i < n; ++i)
      EXPECT_EQ(compare_sort_indices(ctx, full[i - 1], full[i]), Ordering::Less);
    for (size_t k : {size_t{0}, size_t{1}, n / 2, n - 1}) {
      std::vector<size_t> sel = all;
      select_nth_indices(sel, k, ctx);
      EXPECT_EQ(sel[k], full[k]) << n << " " << k;
      std::vector<size_t> front(sel.begin(), sel.begin() + k + 1);
      // Selection promises no order within the front part, so it is sorted before being compared
      // with the full sort.
      sort_indices_stable(front, ctx);
      EXPECT_EQ(front, std::vector<size_t>(full.begin(), full.begin() + k + 1));
    }
  }
}

TEST(CountWindow, KeepsTheBoundaryTies) {
  struct Case {
    std::vector<uint64_t> counts;
    CountWindow window;
    std::optional<std::vector<size_t>> kept;
  };
  // Kept positions are in input order, not by count: the two lowest of 5, 3, 5, 1 are given as 1,
  // 3. The result is nullopt for a zero bound, for no counts, for a bound that reaches their
  // number, and for 4, 4, 4 with bound 1, where the ties at the boundary take in all three.
  const std::vector<Case> cases = {
      {{5, 3, 5, 1}, {2, true}, std::vector<size_t>{0, 2}},
      {{5, 3, 5, 1}, {3, true}, std::vector<size_t>{0, 1, 2}},
      {{5, 3, 5, 1}, {1, false}, std::vector<size_t>{3}},
      {{5, 3, 5, 1}, {2, false}, std::vector<size_t>{1, 3}},
      {{4, 4, 4}, {1, true}, std::nullopt},
      {{5, 3, 5, 1}, {0, true}, std::nullopt},
      {{5, 3, 5, 1}, {4, true}, std::nullopt},
      {{}, {1, true}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(top_k_by_count(c.counts, c.window), c.kept)
        << c.window.bound << (c.window.descending ? " desc" : " asc");
}

}  // namespace
}  // namespace dadavid::cypher::testing
