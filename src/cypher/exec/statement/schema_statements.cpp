// Index and constraint statements.
#include "cypher/exec/statement/schema_statements.h"

#include "core/fts/fts_index.h"
#include "core/index/edge_index.h"
#include "core/index/node_constraints.h"
#include "core/store/write_frame.h"

namespace dadavid::cypher {
namespace {

// Turns the store's typed error into the plain text that the runners here return. The message is
// passed on whole, so a prefix it carries reaches the caller; success has no value to convert.
Result<void, std::string> as_text(core::CoreResult<void> r) {
  if (!r.ok()) return err(r.error().message());
  return {};
}

// Hands `op` the transaction that `run_write` supplies. `op` has to work through that argument and
// return a `CoreResult<void>`, whose error comes back as text.
template <class F>
Result<void, std::string> edge_index_write(const core::GraphHandle& graph, F&& op) {
  return as_text(core::run_write(graph, [&](core::lmdb::Txn& txn) { return op(txn); }));
}

// Works in the transaction it is given and neither commits nor aborts it. That lets
// `run_create_index` and `run_schema_statement_in` share one choice of index, although the second
// runs inside its caller's transaction.
core::CoreResult<void> create_index_in(const core::GraphStorage& st, core::lmdb::Txn& txn,
                                       const Statement::CreateIndex& s) {
  // An index on a node label is a full-text index, always in English.
  if (!s.is_relationship)
    return core::create_fts_index_in(st, txn, s.label, s.property, text::Language::English);
  // Relationship constraints are made by this same function with another kind, so `Plain` is what
  // makes this an index. `run_drop_index` has to name the same kind to find it.
  return core::create_edge_prop_index(st, txn, s.label, s.property, core::IndexKind::Plain);
}

core::CoreResult<void> create_constraint_in(const core::GraphStorage& st, core::lmdb::Txn& txn,
                                            const Statement::CreateConstraint& s) {
  // Whatever is not required is taken as unique, so a further kind of constraint would be created
  // as `Unique` until this line tells it apart.
  const core::IndexKind kind = s.is_required ? core::IndexKind::Required : core::IndexKind::Unique;
  if (s.is_relationship) return core::create_edge_prop_index(st, txn, s.label, s.property, kind);
  return core::create_node_prop_index(st, txn, s.label, s.property, kind);
}

}  // namespace

std::string not_supported_yet(std::string_view what) {
  return std::string(what) + " is not supported yet";
}

Result<void, std::string> run_create_index(const core::GraphHandle& graph,
                                           const Statement::CreateIndex& s) {
  return as_text(core::run_write(
      graph, [&](core::lmdb::Txn& txn) { return create_index_in(graph.store(), txn, s); }));
}

Result<void, std::string> run_schema_statement_in(const core::GraphStorage& st,
                                                  core::lmdb::Txn& txn,
                                                  const Statement& statement) {
  if (auto* index = statement.get_if<Statement::CreateIndex>())
    return as_text(create_index_in(st, txn, *index));
  if (auto* constraint = statement.get_if<Statement::CreateConstraint>())
    return as_text(create_constraint_in(st, txn, *constraint));
  // Nothing has been written to `txn` when this is reached. The text is made here, so it has no
  // store prefix.
  return err(std::string("only CREATE INDEX and CREATE CONSTRAINT run here"));
}

Result<void, std::string> run_drop_index(const core::GraphHandle& graph,
                                         const Statement::DropIndex& s) {
  // `drop_fts_index` takes the handle rather than a transaction, so it is called directly and not
  // through `edge_index_write`.
  if (!s.is_relationship) return as_text(core::drop_fts_index(graph, s.label, s.property));
  return edge_index_write(graph, [&](core::lmdb::Txn& txn) {
    return core::drop_edge_prop_index(graph.store(), txn, s.label, s.property,
                                      core::IndexKind::Plain);
  });
}

Result<void, std::string> run_create_constraint(const core::GraphHandle& graph,
                                                const Statement::CreateConstraint& s) {
  return as_text(core::run_write(
      graph, [&](core::lmdb::Txn& txn) { return create_constraint_in(graph.store(), txn, s); }));
}

Result<void, std::string> run_drop_constraint(const core::GraphHandle& graph,
                                              const Statement::DropConstraint& s) {
  // Reads the two flags as `create_constraint_in` does: a relationship constraint with
  // `is_required` false was created as `Unique` and is dropped as unique. A change to one mapping
  // needs the same change in the other.
  if (s.is_relationship)
    return as_text(s.is_required ? core::drop_edge_required_constraint(graph, s.label, s.property)
                                 : core::drop_edge_unique_constraint(graph, s.label, s.property));
  return as_text(s.is_required ? core::drop_node_required_constraint(graph, s.label, s.property)
                               : core::drop_node_unique_constraint(graph, s.label, s.property));
}

}  // namespace dadavid::cypher
