// Applying one write clause to the gathered rows of a query.
#include "cypher/exec/write/write_part.h"

#include "base/cancel.h"

#include "cypher/exec/write/create.h"
#include "cypher/exec/write/delete.h"
#include "cypher/exec/write/merge.h"
#include "cypher/exec/write/set_remove.h"

namespace dadavid::cypher {
namespace {

using Rows = Result<RowBatch, std::string>;

// Copies each binding into the row; CREATE and MERGE use it to pass on what they bound.
void set_all(Row& row, const Bindings& entries) {
  for (const auto& [name, slot] : entries) row_set(row, name, slot);
}

// Keeps two views of each row in step: the row that is passed on, and the bindings the next
// pattern is created against. Both get the variables of each pattern as soon as it is made.
Rows create_rows(core::GraphWriteTxn& w, RowBatch rows, const Clause::Create& c,
                 const Value& params) {
  for (Row& row : rows) {
    DADAVID_TRY(check_cancelled());
    Bindings bindings = row_to_bindings(row);
    for (const Pattern& p : c.patterns) {
      auto made = create_pattern(w, p, bindings, params);
      if (!made.ok()) return err(std::move(made).error());
      // The row is filled first, because the next line moves the new bindings away.
      set_all(row, *made);
      extend_bindings(bindings, std::move(*made));
    }
  }
  return rows;
}

// Each input row is carried through the whole list of merges before the next row starts, so output
// follows input order. If the first merge yields 2 occurrences and the second yields 3 for each of
// them, the row becomes 6.
Rows merge_rows(core::GraphWriteTxn& w, RowBatch rows, const Clause::Merge& c,
                const Value& params) {
  RowBatch out;
  for (Row& row : rows) {
    DADAVID_TRY(check_cancelled());
    RowBatch current;
    current.push_back(std::move(row));
    for (const MergeStatement& m : c.merges) {
      RowBatch next;
      for (const Row& r : current) {
        // Bindings are rebuilt from the current row, so this merge sees the variables the earlier
        // merges added to it.
        auto found = DADAVID_TRY(execute_merge(w, m, row_to_bindings(r), params));
        for (const Bindings& occurrence : found) {
          // One row can have several occurrences, so each gets its own clone. With no occurrence
          // the row would drop out.
          Row copy = clone_row(r);
          set_all(copy, occurrence);
          next.push_back(std::move(copy));
        }
      }
      current = std::move(next);
    }
    for (Row& r : current) out.push_back(std::move(r));
  }
  return out;
}

// All items run on one row before the next row begins. If two rows hold the same node with x = 1,
// SET n.x = n.x + 1 leaves 3, since the second row reads the first one's change through the
// overlay.
Rows set_rows(core::GraphWriteTxn& w, RowBatch rows, const Clause::Set& c, const Value& params) {
  for (const Row& row : rows) {
    DADAVID_TRY(check_cancelled());
    DADAVID_TRY(apply_set_items(w, row_to_bindings(row), c.items, params));
  }
  return rows;
}

Rows remove_rows(core::GraphWriteTxn& w, RowBatch rows, const Clause::Remove& c) {
  for (const Row& row : rows) {
    DADAVID_TRY(check_cancelled());
    // Built once per row: removing a label or property does not change what a name is bound to.
    Bindings bindings = row_to_bindings(row);
    for (const RemoveItem& item : c.items) DADAVID_TRY(apply_remove_items(w, item, bindings));
  }
  return rows;
}

// Takes the bindings of all rows before anything is deleted, because execute_delete works on the
// whole set in one call.
Rows delete_rows(core::GraphWriteTxn& w, RowBatch rows, const Clause::Delete& c,
                 const Value& params) {
  std::vector<Bindings> all;
  all.reserve(rows.size());
  for (const Row& row : rows) all.push_back(row_to_bindings(row));
  DADAVID_TRY(execute_delete(w, all, c.targets, c.detach, params));
  return rows;
}

}  // namespace

Result<RowBatch, std::string> run_write_part(core::GraphWriteTxn& w, RowBatch rows,
                                             const Clause& clause, const Value& params) {
  // The explicit Rows return type gives every branch the same result type, which std::visit
  // requires and which lets the last branch return the plain batch.
  return std::visit(
      [&](const auto& c) -> Rows {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Clause::Create>) {
          return create_rows(w, std::move(rows), c, params);
        } else if constexpr (std::is_same_v<C, Clause::Merge>) {
          return merge_rows(w, std::move(rows), c, params);
        } else if constexpr (std::is_same_v<C, Clause::Set>) {
          return set_rows(w, std::move(rows), c, params);
        } else if constexpr (std::is_same_v<C, Clause::Remove>) {
          return remove_rows(w, std::move(rows), c);
        } else if constexpr (std::is_same_v<C, Clause::Delete>) {
          return delete_rows(w, std::move(rows), c, params);
        } else {
          return rows;  // not a write clause: every row passes
        }
      },
      clause.node);
}

}  // namespace dadavid::cypher
