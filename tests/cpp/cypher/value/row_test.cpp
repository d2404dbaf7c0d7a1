// Rows: schema slots against extra entries, unbound against null, copies.
#include "cypher/value/row.h"

#include <gtest/gtest.h>

namespace dadavid::cypher {
namespace {

// A row pairs a shared schema with slots: a name's position in the schema is its slot index, and
// names the schema lacks are kept as extras. `row_set` and `row_get` choose between the two
// places, so callers need not know which one holds a name. The helper here builds such a schema
// from a list of names, whose order fixes the indexes. The tests cover both places, the difference
// between unbound and null, and copying and moving of rows.
RowSchemaPtr schema_of(std::initializer_list<std::string_view> names) {
  auto schema = std::make_shared<RowSchema>();
  for (auto n : names) register_row_variable(*schema, n);
  return schema;
}

TEST(Row, RegisteringTwiceKeepsTheFirstSlot) {
  RowSchema s;
  register_row_variable(s, "a");
  register_row_variable(s, "b");
  register_row_variable(s, "a");
  EXPECT_EQ(s.names, (std::vector<std::string>{"a", "b"}));
  // A second entry for "a" must not shift the others, since rows find their slots by this index.
  EXPECT_EQ(row_schema_lookup(s, "b"), 1u);
  EXPECT_EQ(row_schema_lookup(s, "c"), std::nullopt);
}

TEST(Row, SchemaNamesGoToSlotsOtherNamesToOneExtraEach) {
  Row row = new_row(schema_of({"n"}));
  row_set(row, "n", Slot::node(1));
  row_set(row, "n", Slot::node(2));
  row_set(row, "x", Slot(Value(1)));
  row_set(row, "x", Slot(Value(2)));
  // The size is tested first within one expression, so the element is not read when the list is
  // empty.
  EXPECT_TRUE(row.extras.size() == 1 && row.extras[0].slot == Slot(Value(2)));
  ASSERT_NE(row_get(row, "n"), nullptr);
  EXPECT_EQ(row_get(row, "n")->node_id(), 2u);
}

TEST(Row, UnboundIsAbsentButNullIsPresent) {
  Row row = new_row(schema_of({"a", "b"}));
  row_set(row, "b", Slot(Value(nullptr)));
  // An unbound slot gives a null pointer, while a stored null gives a pointer to a null value.
  // Callers must test the pointer before they look at the value.
  EXPECT_EQ(row_get(row, "a"), nullptr);
  ASSERT_NE(row_get(row, "b"), nullptr);
  EXPECT_TRUE(row_get(row, "b")->value().is_null());
  Bindings b = row_to_bindings(row);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_TRUE(b.contains("b"));
  EXPECT_TRUE(row_to_bindings(new_row(schema_of({"a"}))).empty());
}

TEST(Row, ACloneIsIndependentAndSharesTheSchema) {
  Row row = new_row(schema_of({"r"}));
  row_set(row, "r", Slot(EdgeIdList{1, 2}));
  Row copy = clone_row(row);
  // Changes the list in place inside the copied slot; a copy that shared its storage would grow
  // the original to three ids as well.
  copy.slots[0].edge_ids().push_back(3);
  EXPECT_EQ(row.slots[0].edge_ids().size(), 2u);
  EXPECT_EQ(copy.schema, row.schema);
}

// Short rows keep their slots inside the row, long ones on the heap: copies,
// moves and assignments between the two forms keep every slot and leave the
// source usable.
TEST(Row, CopiesAndMovesKeepEverySlotWhateverTheRowLength) {
  // One slot, exactly as many as fit inside the row, and three more than that, which tests the
  // storage switch at its edge.
  for (size_t width : {size_t{1}, size_t{SlotList::kInline}, size_t{SlotList::kInline + 3}}) {
    SCOPED_TRACE(width);
    std::vector<std::string> names;
    for (size_t i = 0; i < width; ++i) names.push_back("v" + std::to_string(i));
    auto schema = std::make_shared<RowSchema>();
    for (const auto& n : names) register_row_variable(*schema, n);
    Row row = new_row(schema);
    // Even positions hold texts and odd ones edge lists, each built from its own index, so a lost
    // or swapped slot shows up in the comparison.
    for (size_t i = 0; i < width; ++i)
      row_set(row, names[i], i % 2 ? Slot(EdgeIdList{i, i + 1}) : Slot(Value("text " + names[i])));
    // Taken before the move and const, so it can serve as the reference for each later comparison.
    const Row copy = row;
    Row moved = std::move(row);
    EXPECT_EQ(moved.slots, copy.slots);
    // Starts with nine slots, then shrinks to one, so the assignments must replace contents of
    // another length and not just overwrite slot by slot.
    Row assigned = new_row(schema_of({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    assigned = copy;
    EXPECT_EQ(assigned.slots, copy.slots);
    assigned = new_row(schema_of({"a"}));
    EXPECT_EQ(assigned.slots.size(), 1u);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.slots, copy.slots);
    moved = copy;  // a moved-from row takes a new value
    EXPECT_EQ(moved.slots, copy.slots);
    ASSERT_NE(row_get(assigned, names.back()), nullptr);
    EXPECT_EQ(*row_get(assigned, names.back()), copy.slots[width - 1]);
    RowBatch batch(3, copy);
    batch.reserve(100);  // relocation moves each row
    for (const Row& r : batch) EXPECT_EQ(r.slots, copy.slots);
  }
}

TEST(Row, AnEmptySchemaKeepsEverythingAsExtras) {
  Row row = new_row(std::make_shared<RowSchema>());
  row_set(row, "a", Slot(Value(1)));
  EXPECT_TRUE(row.slots.empty());
  EXPECT_EQ(row.extras.size(), 1u);
  // With no slot to find, the lookup has to fall back to the extras.
  EXPECT_NE(row_get(row, "a"), nullptr);
}

}  // namespace
}  // namespace dadavid::cypher
