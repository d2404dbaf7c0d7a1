// Key texts of slots and values, literal texts, dictionary normalisation,
// row keys and the filter of internal names.
#include <gtest/gtest.h>

#include <cmath>

#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"
#include "json/reader.h"
#include "value/json_text.h"

namespace dadavid::cypher {
namespace {

using testing::js;

// Values that have to count as the same must give the same key text, and others a different one.
// `number_key` gives the text of one value, `slot_key` that of a slot, which may also hold ids or
// be unbound, and `values_row_key` that of a whole row, while `ColumnKeys` hands out a row's keys
// one name at a time. Dictionary encoding merges entries on the same footing. Literal and JSON
// texts, in contrast, keep 2 and 2.0 apart.
TEST(Keys, NumberKeys) {
  // N marks a whole number within the signed or unsigned 64-bit range, whichever type holds it,
  // and F marks the other floats. So 2^64 - 2048 as a float gives N, but 2^64 gives F. J starts
  // the text of other values, with N and F used again for numbers inside lists and maps. Strings
  // stay quoted, which keeps "1" apart from 1.
  const std::vector<std::pair<Value, std::string_view>> cases = {
      {Value(2), "N2"},
      {Value(2.0), "N2"},
      {Value(-7), "N-7"},
      {Value(-3.0), "N-3"},
      {Value(uint64_t{18446744073709551615ull}), "N18446744073709551615"},
      {Value(0), "N0"},
      {Value(0.0), "N0"},
      {Value(-0.0), "N0"},
      {Value(0.5), "F0.5"},
      {Value(2.5), "F2.5"},
      {Value(-0.125), "F-0.125"},
      {Value(1e-7), "F0.0000001"},
      {Value(1e19), "N10000000000000000000"},
      {Value(uint64_t{10000000000000000000ull}), "N10000000000000000000"},
      // Whole floats near 2^63 keep their exact value: 2^63 meets the
      // unsigned 2^63, not the integer 2^63-1.
      {Value(9223372036854775808.0), "N9223372036854775808"},
      {Value(uint64_t{9223372036854775808ull}), "N9223372036854775808"},
      {Value(int64_t{9223372036854775807}), "N9223372036854775807"},
      {Value(9223372036854774784.0), "N9223372036854774784"},
      {Value(18446744073709549568.0), "N18446744073709549568"},
      {Value(18446744073709551616.0), "F18446744073709551616"},
      {Value(-9223372036854775808.0), "N-9223372036854775808"},
      {Value(1e20), "F100000000000000000000"},
      {Value(), "Jnull"},
      {Value(true), "Jtrue"},
      {Value("abc"), "J\"abc\""},
      {js("[1,2]"), "J[N1,N2]"},
      {js("[2.0]"), "J[N2]"},
      {js("[[1.5, null], \"a\", true]"), "J[[F1.5,null],\"a\",true]"},
      {js(R"({"a":1.0,"b":[]})"), "J{\"a\":N1,\"b\":[]}"},
      {nan_value(), "J{\"__type__\":\"__NaN__\"}"},
      {js(R"([{"__type__":"__NaN__"}])"), "J[{\"__type__\":\"__NaN__\"}]"},
      // Entities by identity, not by what they carry.
      {node_value(5, js(R"({"v":1})")), "@n5"},
      {js(R"([{"__type__":"__Edge__","id":3,"v":1.0}])"), "J[@e3]"},
  };
  for (const auto& [v, key] : cases) EXPECT_EQ(number_key(v), key) << value_json_text(v);
}

TEST(Keys, SlotKeys) {
  Slot unbound;
  // A slot that holds null is bound, so its key must differ from the "@_" shared by a missing slot
  // and an unbound one.
  Slot null_value(Value{});
  EXPECT_EQ(slot_key(nullptr), "@_");
  EXPECT_EQ(slot_key(&unbound), "@_");
  EXPECT_EQ(slot_key(&null_value), "Jnull");
  Slot n = Slot::node(12), e = Slot::edge(3);
  // Each id follows an underscore, so a list of one edge, "@el_3", cannot meet the single edge
  // "@e3", and an empty list leaves the bare prefix.
  Slot list(EdgeIdList{5, 7}), one(EdgeIdList{3}), none(EdgeIdList{});
  EXPECT_EQ(slot_key(&n), "@n12");
  EXPECT_EQ(slot_key(&e), "@e3");
  EXPECT_EQ(slot_key(&list), "@el_5_7");
  EXPECT_EQ(slot_key(&one), "@el_3");
  EXPECT_EQ(slot_key(&none), "@el");
  Slot one_point_oh(Value(1.0));
  EXPECT_EQ(slot_key(&one_point_oh), "N1");
}

TEST(Keys, LiteralTexts) {
  // Floats keep a point or an exponent, so 2.0 does not read back as an integer. Map keys are
  // written bare and the finished entries sorted: '!' comes before ':' in byte order, which puts
  // `a!: 1` ahead of `a: 2`, though the key "a" alone would sort first.
  const std::vector<std::pair<Value, std::string_view>> cases = {
      {Value(), "null"},
      {Value(false), "false"},
      {Value(-12), "-12"},
      {Value(2.0), "2.0"},
      {Value(1e16), "1e+16"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(0.00001), "0.00001"},
      {Value("it's"), "'it\\'s'"},
      {Value("\\"), "'\\\\'"},
      {js("[]"), "[]"},
      {js("{}"), "{}"},
      {js(R"([1,"a",[true]])"), "[1, 'a', [true]]"},
      {js(R"({"name":"Ann","age":30})"), "{age: 30, name: 'Ann'}"},
      // Whole entry texts are sorted: "a!: 1" sorts before "a: 2".
      {js(R"({"a":2,"a!":1})"), "{a!: 1, a: 2}"},
      {js(R"({"m":{"b":[1,{"c":null}]}})"), "{m: {b: [1, {c: null}]}}"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(value_literal_text(v), text) << value_json_text(v);
  // Characters that were put in are not scanned again, so each quote becomes exactly two.
  EXPECT_EQ(replace_char_with_pair("a\"b\"", '"', "\"\""), "a\"\"b\"\"");
}

TEST(Keys, JsonTextEscapes) {
  // Control characters with a short JSON escape use it; 0x01 and 0x1f have none and take the
  // four-digit form.
  EXPECT_EQ(value_json_text(Value(std::string("q\"b\\\b\t\n\f\r\x01\x1f", 11))),
            "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\"");
  EXPECT_EQ(value_json_text(Value("é")), "\"é\"");
}

TEST(Keys, DeepValuesHaveLiteralTexts) {
  Value v = Value(1);
  for (int i = 0; i < 100000; ++i) v = Value::array({v});
  std::string text = value_literal_text(v);
  // 100000 opening brackets, one digit and 100000 closing brackets. The first 100000 positions are
  // brackets, so offset 99998 starts at the last two of them; the key text has a J in front, which
  // moves the same spot on by one.
  EXPECT_EQ(text.size(), 200001u);
  EXPECT_EQ(text.substr(99998, 5), "[[1]]");
  EXPECT_EQ(number_key(v).substr(99999, 6), "[[N1]]");
}

TEST(Keys, DictionaryEncoding) {
  // Column 0 holds 2 and 2.0, and column 3 holds `[1]` and `[1.0]`, so each has a pair to merge.
  // Columns 1 and 2 have no two entries with the same key and must come back as they were.
  std::vector<DictColumn> columns = {
      {{0, 1, 2, 2}, {Value(2), Value("x"), Value(2.0)}},
      {{0, 1, 2}, {Value(1), Value(2), Value(3)}},
      {{0, 1}, {Value(1.5), Value("y")}},
      {{0, 1, 2, 1}, {js("[1]"), js("[2]"), js("[1.0]")}},
  };
  auto out = dictionary_encode_values(columns);
  // Code 2 pointed at 2.0, which is now entry 0, so 0, 1, 2, 2 becomes 0, 1, 0, 0.
  EXPECT_EQ(out[0].codes, (std::vector<uint32_t>{0, 1, 0, 0}));
  ASSERT_EQ(out[0].dictionary.size(), 2u);
  // The entry met first is the one that stays, here the integer 2 and not the float.
  EXPECT_TRUE(out[0].dictionary[0].is_u64());
  EXPECT_EQ(out[0].dictionary[1], Value("x"));
  EXPECT_EQ(out[1].codes, columns[1].codes);
  EXPECT_EQ(out[1].dictionary, columns[1].dictionary);
  EXPECT_EQ(out[2].dictionary, columns[2].dictionary);  // one number only
  EXPECT_EQ(out[3].codes, (std::vector<uint32_t>{0, 1, 0, 1}));
  EXPECT_EQ(out[3].dictionary.size(), 2u);
}

TEST(Keys, RowKeys) {
  EXPECT_EQ(values_row_key({Value(1), Value("a")}), values_row_key({Value(1.0), Value("a")}));
  EXPECT_EQ(values_row_key({Value(0.0)}), values_row_key({Value(-0.0)}));
  EXPECT_EQ(values_row_key({js("[2]")}), values_row_key({js("[2.0]")}));
  EXPECT_EQ(values_row_key({js(R"({"a":[1]})")}), values_row_key({js(R"({"a":[1.0]})")}));
  EXPECT_NE(values_row_key({js("[2]")}), values_row_key({js("[2.5]")}));
  EXPECT_NE(values_row_key({js("[1,2]")}), values_row_key({js("[[1,2]]")}));
  EXPECT_NE(values_row_key({js(R"(["1"])")}), values_row_key({js("[1]")}));
  EXPECT_NE(values_row_key({js(R"({"a":1})")}), values_row_key({js(R"({"b":1})")}));
  EXPECT_NE(values_row_key({node_value(1, js("{}"))}), values_row_key({node_value(2, js("{}"))}));
  // The separator stands before each value and not between values, so a row of one null has a
  // non-empty key while a row without values has an empty one.
  EXPECT_NE(values_row_key({Value()}), values_row_key({}));
  EXPECT_EQ(values_row_key({}), "");
  EXPECT_NE(values_row_key({Value("1")}), values_row_key({Value(1)}));
  // N and J are not hex digits, so the `\x01` escapes end where they should; a letter from A to F
  // there would be read as part of the escape.
  EXPECT_EQ(values_row_key({Value(1), Value()}), "\x01N1\x01Jnull");
}

TEST(Keys, VisibleNames) {
  // Prefixes match by exact case and need their closing underscore: "_rel_" is hidden while "_rel"
  // and "_Rel_x" are shown. A visible name comes back unchanged, even an empty one.
  for (std::string_view hidden :
       {"_rel_", "__pc_node_0", "_target_1_0", "_seed_0", "_path_b", "_ret_agg_0"})
    EXPECT_EQ(user_visible_name(hidden), std::nullopt) << hidden;
  for (std::string_view shown : {"_rel", "rel_x", "_Rel_x", "_ord_agg_0", "", "n"})
    EXPECT_EQ(user_visible_name(shown), std::string(shown)) << shown;
}

TEST(Keys, ColumnKeysOfANameList) {
  auto schema = std::make_shared<RowSchema>();
  register_row_variable(*schema, "a");
  register_row_variable(*schema, "b");
  Row row = new_row(schema);
  row_set(row, "a", Slot::node(4));
  row_set(row, "x", Slot(Value(2.0)));
  // The keys follow this list and not the schema: "x", which the schema lacks and the row keeps as
  // an extra, comes out before "a".
  std::vector<std::string> names = {"x", "a"};
  ColumnKeys keys(names, row);
  EXPECT_EQ(next_column_key(keys), "N2");
  EXPECT_EQ(next_column_key(keys), "@n4");
  // An empty result means either the end of the list or a column without a key, so `unavailable()`
  // has to be asked to tell them apart.
  EXPECT_EQ(next_column_key(keys), std::nullopt);
  EXPECT_FALSE(keys.unavailable());
  // An unbound schema slot makes the whole key unavailable.
  std::vector<std::string> with_unbound = {"a", "b", "x"};
  ColumnKeys partial(with_unbound, row);
  // The key of "a" is handed out before "b" is found unbound. A caller that builds a key piece by
  // piece must therefore check `unavailable()` before using it.
  EXPECT_EQ(next_column_key(partial), "@n4");
  EXPECT_EQ(next_column_key(partial), std::nullopt);
  EXPECT_TRUE(partial.unavailable());
  std::vector<std::string> unknown = {"zz"};
  ColumnKeys missing(unknown, row);
  EXPECT_EQ(next_column_key(missing), std::nullopt);
  EXPECT_TRUE(missing.unavailable());
}

}  // namespace
}  // namespace dadavid::cypher
