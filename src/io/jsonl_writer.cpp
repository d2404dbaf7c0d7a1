// JSON Lines lines of the export writers.
#include "io/jsonl_writer.h"

#include "json/writer.h"

namespace dadavid::io {
namespace {

void append_member(std::string& out, bool& first, std::string_view key, const json::Value& v) {
  if (!first) out.push_back(',');
  first = false;
  json::write_json_string(out, key);
  out.push_back(':');
  json::write_json(out, v);
}

void append_fixed(std::string& out, bool& first, const FixedMember& f) {
  if (!first) out.push_back(',');
  first = false;
  out.append(f.text);
}

}  // namespace

void append_jsonl_row(std::string& out, std::span<const FixedMember> fixed,
                      const json::Value& props) {
  static const json::Members kNone;
  const json::Members& members = props.is_object() ? props.as_object() : kNone;
  out.push_back('{');
  bool first = true;
  auto f = fixed.begin();
  for (const json::Member& m : members) {
    for (; f != fixed.end() && f->key < m.key; ++f) append_fixed(out, first, *f);
    append_member(out, first, m.key, m.value);
  }
  for (; f != fixed.end(); ++f) append_fixed(out, first, *f);
  out.append("}\n");
}

}  // namespace dadavid::io
