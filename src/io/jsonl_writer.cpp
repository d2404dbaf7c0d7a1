// JSON Lines lines of the export writers.
#include "io/jsonl_writer.h"

#include "io/parquet/temporal_json.h"
#include "json/writer.h"

namespace dadavid::io {
namespace {

// Writes an export row by merging two sequences, both in ascending key order, into the caller's
// string. The two append helpers share `first`, so a comma goes before each member but the first,
// whichever sequence it comes from. When a property fails, the part of the line already appended
// stays in `out`.
Result<void, std::string> append_member(std::string& out, bool& first, const json::Member& m,
                                        const parquet::TemporalValues& temporal) {
  if (!first) out.push_back(',');
  first = false;
  json::write_json_string(out, m.key);
  out.push_back(':');
  auto written = parquet::write_json_with_temporals(out, m.value, temporal);
  if (!written.ok()) return err("its property '" + m.key + "' " + written.error());
  return {};
}

void append_fixed(std::string& out, bool& first, const FixedMember& f) {
  if (!first) out.push_back(',');
  first = false;
  out.append(f.text);
}

}  // namespace

Result<void, std::string> append_jsonl_row(std::string& out, std::span<const FixedMember> fixed,
                                           const json::Value& props,
                                           const parquet::TemporalValues& temporal) {
  static const json::Members kNone;
  const json::Members& members = props.is_object() ? props.as_object() : kNone;
  out.push_back('{');
  bool first = true;
  auto f = fixed.begin();
  for (const json::Member& m : members) {
    // With fixed keys id and labels and properties age and name, age goes out first, then id and
    // labels ahead of name.
    for (; f != fixed.end() && f->key < m.key; ++f) append_fixed(out, first, *f);
    DADAVID_TRY(append_member(out, first, m, temporal));
  }
  for (; f != fixed.end(); ++f) append_fixed(out, first, *f);
  out.append("}\n");
  return {};
}

}  // namespace dadavid::io
