// The EXPORT DATABASE runner.
#include "cypher/exec/export/export_database.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "base/cancel.h"
#include "base/commit_point.h"
#include "cypher/exec/export/batch_rounds.h"
#include "cypher/exec/export/export_format.h"
#include "cypher/exec/export/export_snapshot.h"
#include "cypher/exec/export/export_staging.h"
#include "cypher/exec/export/export_writer.h"
#include "cypher/exec/export/schema_script.h"
#include "io/output_file.h"

namespace dadavid::cypher {
namespace {

// Keys that COPY reads as something other than a property, by file.
constexpr std::array<std::string_view, 5> kNodeColumns = {"_from", "_id", "_label", "_labels",
                                                          "_to"};
constexpr std::array<std::string_view, 4> kEdgeColumns = {"_etype", "_from", "_to", "_type"};

// Whether `present(column)` holds for a column COPY would take for the
// record's own data; `item` names the record for the message: "node 7",
// "relationship 7->9 of type T".
template <size_t N, class Present>
TextResult check_keys(const std::array<std::string_view, N>& columns, Present&& present,
                      const std::function<std::string()>& item) {
  for (std::string_view c : columns)
    if (present(c))
      return err("cannot export " + item() + ": its property '" + std::string(c) +
                 "' has the name of a column that COPY reads as the record's own data; "
                 "rename the property to export it");
  return {};
}

template <size_t N>
TextResult check_props(const Value& props, const std::array<std::string_view, N>& columns,
                       const std::function<std::string()>& item) {
  if (!props.is_object()) return {};
  return check_keys(
      columns, [&](std::string_view c) { return props.find(c) != nullptr; }, item);
}

// The keys of one record into `keys`. Records of one file mostly share
// their keys, so a record whose keys equal its predecessor's adds nothing.
template <size_t N>
TextResult gather_keys(std::span<const std::string_view> keys, std::vector<std::string>& previous,
                       std::set<std::string>& out, const std::array<std::string_view, N>& columns,
                       const std::function<std::string()>& item) {
  if (std::equal(keys.begin(), keys.end(), previous.begin(), previous.end())) return {};
  DADAVID_TRY(check_keys(
      columns, [&](std::string_view c) { return std::binary_search(keys.begin(), keys.end(), c); },
      item));
  for (std::string_view k : keys) out.emplace(k);
  previous.assign(keys.begin(), keys.end());
  return {};
}

std::string node_item(uint64_t id) {
  return "node " + std::to_string(id);
}

std::string edge_item(uint64_t from, uint64_t to, std::string_view type) {
  return "relationship " + std::to_string(from) + "->" + std::to_string(to) + " of type " +
         std::string(type);
}

// The rows of one batch, formatted, or its keys when `keys_only`.
void work_on_nodes(const ExportSnapshot& snap, const ExportDataWriter& w, bool keys_only,
                   const RecordBatch& batch, BatchOutput& out) {
  if (keys_only) {
    std::vector<std::string> previous;
    out.status =
        snap.visit_node_keys(batch, [&](uint64_t id, std::span<const std::string_view> keys) {
          return gather_keys(keys, previous, out.keys, kNodeColumns, [&] { return node_item(id); });
        });
    return;
  }
  out.status = snap.visit_nodes(
      batch, [&](uint64_t id, std::span<const std::string> labels, const Value& p) -> TextResult {
        DADAVID_TRY(check_props(p, kNodeColumns, [&] { return node_item(id); }));
        w.format_node(out.text, {id, labels, p});
        return {};
      });
}

void work_on_edges(const ExportSnapshot& snap, const ExportDataWriter& w, bool keys_only,
                   const RecordBatch& batch, BatchOutput& out) {
  if (keys_only) {
    std::vector<std::string> previous;
    out.status = snap.visit_edge_keys(batch, [&](uint64_t from, uint64_t to, std::string_view type,
                                                 std::span<const std::string_view> keys) {
      return gather_keys(keys, previous, out.keys, kEdgeColumns,
                         [&] { return edge_item(from, to, type); });
    });
    return;
  }
  out.status = snap.visit_edges(
      batch, [&](uint64_t from, uint64_t to, std::string_view type, const Value& p) -> TextResult {
        DADAVID_TRY(check_props(p, kEdgeColumns, [&] { return edge_item(from, to, type); }));
        w.format_edge(out.text, {from, to, type, p});
        return {};
      });
}

// One data file: the key pass when the format needs one, then the rows.
TextResult write_data_file(const ExportSnapshot& snap, ExportDataWriter& w, ExportKind kind,
                           const std::string& path) {
  const unsigned threads = export_threads();
  auto work = [&](bool keys_only) {
    return [&, keys_only](const RecordBatch& batch, BatchOutput& out) {
      if (kind == ExportKind::Nodes)
        work_on_nodes(snap, w, keys_only, batch, out);
      else
        work_on_edges(snap, w, keys_only, batch, out);
    };
  };
  std::vector<std::string> keys;
  if (w.needs_key_set()) {
    std::set<std::string> seen;
    RecordWalk walk = DADAVID_TRY(snap.walk(kind));
    DADAVID_TRY(run_batch_rounds(walk, threads, work(true), [&](BatchOutput& out) -> TextResult {
      seen.merge(out.keys);
      return {};
    }));
    keys.assign(std::make_move_iterator(seen.begin()), std::make_move_iterator(seen.end()));
  }
  auto opened = w.open(path, kind, std::move(keys));
  if (!opened.ok())
    return err(std::string(kind == ExportKind::Nodes ? "failed to create nodes file: "
                                                     : "failed to create edges file: ") +
               std::move(opened).error());
  RecordWalk walk = DADAVID_TRY(snap.walk(kind));
  DADAVID_TRY(run_batch_rounds(walk, threads, work(false),
                               [&](BatchOutput& out) { return w.write(out.text); }));
  return w.close();
}

TextResult write_script(const std::string& path, std::string_view what, const std::string& text) {
  auto f = io::OutputFile::create(path);
  if (!f.ok()) return err("failed to create " + std::string(what) + " file: " + f.error());
  DADAVID_TRY(f->write(text));
  return f->close();
}

TextResult run_export(const core::GraphHandle& graph, const Statement::ExportDatabase& s,
                      const Value& params) {
  const ExportFormat format = DADAVID_TRY(export_format_option(graph, s.options, params));
  // Before the directory: a format this build cannot write leaves nothing.
  auto nodes_writer = DADAVID_TRY(make_export_writer(format));
  auto edges_writer = DADAVID_TRY(make_export_writer(format));
  // Everything goes into a directory of its own, which takes the target's
  // name only once it is complete (export_staging.h); any failure or stop
  // before that removes it.
  ExportStaging dir = DADAVID_TRY(ExportStaging::begin(s.path));
  auto snap = DADAVID_TRY(ExportSnapshot::begin(graph));
  DADAVID_TRY(write_data_file(snap, *nodes_writer, ExportKind::Nodes,
                              dir.file(export_file_name(format, ExportKind::Nodes))));
  DADAVID_TRY(write_data_file(snap, *edges_writer, ExportKind::Edges,
                              dir.file(export_file_name(format, ExportKind::Edges))));
  auto node_defs = DADAVID_TRY(snap.node_index_defs());
  auto edge_defs = DADAVID_TRY(snap.edge_index_defs());
  auto fulltext = DADAVID_TRY(snap.fulltext_indexes());
  // The scripts last, copy.cypher the very last: a directory that has them
  // has its data.
  DADAVID_TRY(
      write_script(dir.file("schema.cypher"), "schema", schema_script(node_defs, edge_defs)));
  DADAVID_TRY(write_script(dir.file("index.cypher"), "index", fulltext_script(fulltext)));
  DADAVID_TRY(write_script(dir.file("copy.cypher"), "copy", export_copy_script(format)));
  // Publishing is the export's commit: a stop asked for up to here leaves
  // the target as it was; once past, the export is put in place and the
  // call returns normally.
  if (stop_before_commit()) return err(std::string(kCancelledMessage));
  return dir.publish();
}

}  // namespace

Result<QueryResult, std::string> execute_export_database(const core::GraphHandle& graph,
                                                         const Statement::ExportDatabase& s,
                                                         const Value& params) {
  DADAVID_TRY(run_export(graph, s, params));
  QueryResult r;
  r.columns = {"exported"};
  r.rows.push_back({Value(true)});
  return r;
}

}  // namespace dadavid::cypher
