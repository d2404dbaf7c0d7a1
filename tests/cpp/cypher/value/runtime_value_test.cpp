// Marker maps, float and literal conversion, integer readings and the entity
// identity of runtime values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cypher/value/keys.h"
#include "cypher/value/runtime_value.h"
#include "json/reader.h"
#include "value/json_text.h"

namespace dadavid::cypher {
namespace {

using testing::js;

// Covers how runtime values are built and read back. Non-finite floats and entities are maps told
// apart by a `__type__` marker, so most checks compare JSON text, which shows the marker and the
// kind of number. The readers run the other way: `read_i64`, `read_u64` and `entity_id_of` accept
// a value only in its exact form and otherwise give an empty result or `Neither`.
TEST(RuntimeValue, FloatToValueTurnsNonFiniteIntoMarkers) {
  EXPECT_EQ(value_json_text(float_to_value(std::nan(""))), R"({"__type__":"__NaN__"})");
  EXPECT_EQ(value_json_text(float_to_value(INFINITY)), R"({"__type__":"__Infinity__"})");
  EXPECT_EQ(value_json_text(float_to_value(-INFINITY)), R"({"__type__":"__-Infinity__"})");
  Value z = float_to_value(-0.0);
  ASSERT_TRUE(z.is_f64());
  // Negative zero equals zero under `==`, so only the sign bit can show that it was kept.
  EXPECT_TRUE(std::signbit(z.as_f64()));
  EXPECT_EQ(value_json_text(float_to_value(2.0)), "2.0");
  EXPECT_TRUE(is_nan_value(nan_value()));
}

TEST(RuntimeValue, LiteralsKeepIntegerAndFloatApart) {
  // Zero and above are held as unsigned, negatives as signed, and a whole float stays a float.
  // Strict equality therefore keeps 1.0 and 1 apart.
  EXPECT_TRUE(literal_to_value(Value(0)).is_u64());
  EXPECT_TRUE(literal_to_value(Value(-1)).is_i64());
  EXPECT_TRUE(literal_to_value(Value(1.0)).is_f64());
  EXPECT_FALSE(literal_to_value(Value(1.0)) == Value(1));
  // Nested lists convert element by element; an infinite float anywhere
  // becomes its marker.
  Value nested = Value::array({Value(1), Value::array({Value(2.5), Value()}), Value("a")});
  EXPECT_EQ(value_json_text(literal_to_value(nested)), R"([1,[2.5,null],"a"])");
  Value with_inf = Value::array({Value(1), Value::array({Value(INFINITY)})});
  EXPECT_EQ(value_json_text(literal_to_value(with_inf)), R"([1,[{"__type__":"__Infinity__"}]])");
}

TEST(RuntimeValue, MapsIterateInByteOrder) {
  Value m = Value::object({{"b", Value(1)}, {"a", Value(2)}, {"B", Value(3)}});
  // Upper case comes first because 'B' is byte 0x42 and 'a' is 0x61; the order of insertion is
  // lost.
  EXPECT_EQ(value_json_text(m), R"({"B":3,"a":2,"b":1})");
  ASSERT_NE(map_get(m, "a"), nullptr);
  EXPECT_EQ(*map_get(m, "a"), Value(2));
  EXPECT_EQ(map_get(m, "c"), nullptr);
  // A value that is not a map gives the same null pointer as a missing key, so callers need no
  // type check beforehand.
  EXPECT_EQ(map_get(Value(5), "a"), nullptr);
}

TEST(RuntimeValue, IntegerReadings) {
  EXPECT_EQ(read_i64(Value(5)), 5);
  EXPECT_EQ(read_i64(Value(-5)), -5);
  // 2^63 - 1 is the last unsigned value that fits the signed type; one more gives no result
  // instead of wrapping.
  EXPECT_EQ(read_i64(Value(uint64_t{9223372036854775807ull})), INT64_MAX);
  EXPECT_EQ(read_i64(Value(uint64_t{9223372036854775808ull})), std::nullopt);
  // Even a whole float is not converted, so callers that accept 2.0 must handle floats themselves.
  EXPECT_EQ(read_i64(Value(2.0)), std::nullopt);
  EXPECT_EQ(read_i64(Value("2")), std::nullopt);
  EXPECT_EQ(read_u64(Value(uint64_t{18446744073709551615ull})), UINT64_MAX);
  EXPECT_EQ(read_u64(Value(-1)), std::nullopt);
}

TEST(RuntimeValue, EntityIdentity) {
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__Node__","id":5})")),
            (EntityRef{EntityKind::Node, 5}));
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__Edge__","id":5,"properties":{}})")),
            (EntityRef{EntityKind::Relationship, 5}));
  // A float or negative id, another marker, or the marker in lower case is
  // no entity.
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__Node__","id":1.0})")).kind, EntityKind::Neither);
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__Node__","id":-1})")).kind, EntityKind::Neither);
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__node__","id":1})")).kind, EntityKind::Neither);
  EXPECT_EQ(entity_id_of(js(R"({"__type__":"__Path__","id":1})")).kind, EntityKind::Neither);
  // An id without a marker does not make an entity, so an ordinary map may have an "id" key of its
  // own.
  EXPECT_EQ(entity_id_of(js(R"({"id":1})")).kind, EntityKind::Neither);
  EXPECT_FALSE(is_nan_value(js(R"({"__type__":"__nan__"})")));
}

TEST(RuntimeValue, EntityValuesWriteIdsAsSignedIntegers) {
  // Keys come out in byte order, which puts `__type__` first because '_' sorts before lower-case
  // letters.
  EXPECT_EQ(value_json_text(node_value(3, Value::empty_object())),
            R"({"__type__":"__Node__","id":3,"properties":{}})");
  // The arguments are id, start and end: 4, 1, 2 gives `startNode` 1 and `endNode` 2, although the
  // end is written first.
  EXPECT_EQ(value_json_text(edge_value(4, 1, 2, js(R"({"w":1})"))),
            R"({"__type__":"__Edge__","endNode":2,"id":4,"properties":{"w":1},"startNode":1})");
  // 2^63 wraps to the smallest signed integer and is then no entity.
  Value big = node_value(uint64_t{1} << 63, Value::empty_object());
  EXPECT_EQ(value_json_text(*map_get(big, "id")), "-9223372036854775808");
  // The wrapped id is negative, and `entity_id_of` accepts no negative ids, so such a node cannot
  // be read back as an entity.
  EXPECT_EQ(entity_id_of(big).kind, EntityKind::Neither);
  // An empty path still carries both lists, so a reader finds the keys whatever the length.
  EXPECT_EQ(value_json_text(path_value(Value::array({}), Value::array({}))),
            R"({"__type__":"__Path__","nodes":[],"relationships":[]})");
}

}  // namespace
}  // namespace dadavid::cypher
