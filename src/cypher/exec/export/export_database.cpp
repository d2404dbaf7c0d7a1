// The EXPORT DATABASE runner.
#include "cypher/exec/export/export_database.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "base/cancel.h"
#include "base/commit_point.h"
#include "cypher/exec/copy/parquet_temporal.h"
#include "cypher/exec/export/batch_rounds.h"
#include "cypher/exec/export/export_columns.h"
#include "cypher/exec/export/export_format.h"
#include "cypher/exec/export/export_snapshot.h"
#include "cypher/exec/export/export_staging.h"
#include "cypher/exec/export/export_writer.h"
#include "cypher/exec/export/schema_script.h"
#include "io/input_file.h"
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

// The keys of each record into `out`, with the kinds of their values when
// `with_kinds`. Records of one file mostly share their keys, so a record
// whose keys equal its predecessor's adds no key; its values' kinds are
// still looked at until each key's column is settled.
class KeyGatherer {
 public:
  KeyGatherer(ExportKeys& out, bool with_kinds) : out_(out), with_kinds_(with_kinds) {}

  template <size_t N>
  TextResult add(ExportSnapshot::Keys keys, ExportSnapshot::Keys values,
                 const std::array<std::string_view, N>& columns,
                 const std::function<std::string()>& item) {
    if (!std::equal(keys.begin(), keys.end(), previous_.begin(), previous_.end())) {
      DADAVID_TRY(check_keys(
          columns,
          [&](std::string_view c) { return std::binary_search(keys.begin(), keys.end(), c); },
          item));
      slots_.clear();
      for (std::string_view k : keys) slots_.push_back(&out_[std::string(k)]);
      previous_.assign(keys.begin(), keys.end());
    }
    if (!with_kinds_) return {};
    for (size_t i = 0; i < values.size(); ++i)
      if (!slots_[i]->settled()) add_value_kind(values[i], parquet_temporal_values(), *slots_[i]);
    return {};
  }

 private:
  ExportKeys& out_;
  bool with_kinds_;
  std::vector<std::string> previous_;
  std::vector<KeyKinds*> slots_;
};

std::string node_item(uint64_t id) {
  return "node " + std::to_string(id);
}

std::string edge_item(uint64_t from, uint64_t to, std::string_view type) {
  return "relationship " + std::to_string(from) + "->" + std::to_string(to) + " of type " +
         std::string(type);
}

// A record's formatted row appended to `out`; `item` names the record for
// the messages: a property without a faithful form, a row longer than an
// import reads.
TextResult format_row(const ExportDataWriter& w, std::string& out,
                      const std::function<TextResult(std::string&)>& format,
                      const std::function<std::string()>& item) {
  size_t start = out.size();
  auto formatted = format(out);
  if (!formatted.ok()) return err("cannot export " + item() + ": " + formatted.error());
  // The line feed that ends the row is no part of the line.
  size_t line = out.size() - start - 1;
  if (w.writes_lines() && line > io::kMaxLineBytes)
    return err("cannot export " + item() + ": its row takes " + std::to_string(line) +
               " bytes, more than the " + std::to_string(io::kMaxLineBytes) +
               " bytes of a line that an import reads; export it as Parquet");
  return {};
}

// The rows of one batch, formatted, or its keys when `keys_only`.
void work_on_nodes(const ExportSnapshot& snap, const ExportDataWriter& w, bool keys_only,
                   const RecordBatch& batch, BatchOutput& out) {
  if (keys_only) {
    KeyGatherer keys(out.keys, w.needs_key_kinds());
    out.status = snap.visit_node_keys(
        batch, [&](uint64_t id, ExportSnapshot::Keys names, ExportSnapshot::Keys values) {
          return keys.add(names, values, kNodeColumns, [&] { return node_item(id); });
        });
    return;
  }
  out.status = snap.visit_nodes(
      batch, [&](uint64_t id, std::span<const std::string> labels, const Value& p) -> TextResult {
        auto item = [&] { return node_item(id); };
        DADAVID_TRY(check_props(p, kNodeColumns, item));
        return format_row(
            w, out.text,
            [&](std::string& o) {
              return w.format_node(o, {id, labels, p});
            },
            item);
      });
}

void work_on_edges(const ExportSnapshot& snap, const ExportDataWriter& w, bool keys_only,
                   const RecordBatch& batch, BatchOutput& out) {
  if (keys_only) {
    KeyGatherer keys(out.keys, w.needs_key_kinds());
    out.status =
        snap.visit_edge_keys(batch, [&](uint64_t from, uint64_t to, std::string_view type,
                                        ExportSnapshot::Keys names, ExportSnapshot::Keys values) {
          return keys.add(names, values, kEdgeColumns, [&] { return edge_item(from, to, type); });
        });
    return;
  }
  out.status = snap.visit_edges(
      batch, [&](uint64_t from, uint64_t to, std::string_view type, const Value& p) -> TextResult {
        auto item = [&] { return edge_item(from, to, type); };
        DADAVID_TRY(check_props(p, kEdgeColumns, item));
        return format_row(
            w, out.text,
            [&](std::string& o) {
              return w.format_edge(o, {from, to, type, p});
            },
            item);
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
  ExportKeys keys;
  if (w.needs_key_set()) {
    RecordWalk walk = DADAVID_TRY(snap.walk(kind));
    DADAVID_TRY(run_batch_rounds(walk, threads, work(true), [&](BatchOutput& out) -> TextResult {
      for (auto& [key, kinds] : out.keys) keys[key].add(kinds);
      return {};
    }));
    DADAVID_TRY(w.check_keys(keys));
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
