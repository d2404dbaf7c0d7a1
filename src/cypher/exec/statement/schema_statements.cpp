// Index and constraint statements.
#include "cypher/exec/statement/schema_statements.h"

#include "core/fts/fts_index.h"
#include "core/index/edge_index.h"
#include "core/index/node_constraints.h"
#include "core/store/write_frame.h"

namespace dadavid::cypher {
namespace {

Result<void, std::string> as_text(core::CoreResult<void> r) {
  if (!r.ok()) return err(r.error().message());
  return {};
}

template <class F>
Result<void, std::string> edge_index_write(const core::GraphHandle& graph, F&& op) {
  return as_text(core::run_write(graph, [&](core::lmdb::Txn& txn) { return op(txn); }));
}

}  // namespace

std::string not_supported_yet(std::string_view what) {
  return std::string(what) + " is not supported yet";
}

Result<void, std::string> run_create_index(const core::GraphHandle& graph,
                                           const Statement::CreateIndex& s) {
  // An index on a node label is a full-text index, always in English.
  if (!s.is_relationship)
    return as_text(core::create_fts_index(graph, s.label, s.property, text::Language::English));
  return edge_index_write(graph, [&](core::lmdb::Txn& txn) {
    return core::create_edge_prop_index(graph.store(), txn, s.label, s.property,
                                        core::IndexKind::Plain);
  });
}

Result<void, std::string> run_drop_index(const core::GraphHandle& graph,
                                         const Statement::DropIndex& s) {
  if (!s.is_relationship) return as_text(core::drop_fts_index(graph, s.label, s.property));
  return edge_index_write(graph, [&](core::lmdb::Txn& txn) {
    return core::drop_edge_prop_index(graph.store(), txn, s.label, s.property,
                                      core::IndexKind::Plain);
  });
}

Result<void, std::string> run_create_constraint(const core::GraphHandle& graph,
                                                const Statement::CreateConstraint& s) {
  if (s.is_relationship)
    return as_text(s.is_required ? core::create_edge_required_constraint(graph, s.label, s.property)
                                 : core::create_edge_unique_constraint(graph, s.label, s.property));
  return as_text(s.is_required ? core::create_node_required_constraint(graph, s.label, s.property)
                               : core::create_node_unique_constraint(graph, s.label, s.property));
}

Result<void, std::string> run_drop_constraint(const core::GraphHandle& graph,
                                              const Statement::DropConstraint& s) {
  if (s.is_relationship)
    return as_text(s.is_required ? core::drop_edge_required_constraint(graph, s.label, s.property)
                                 : core::drop_edge_unique_constraint(graph, s.label, s.property));
  return as_text(s.is_required ? core::drop_node_required_constraint(graph, s.label, s.property)
                               : core::drop_node_unique_constraint(graph, s.label, s.property));
}

}  // namespace dadavid::cypher
