// Index and constraint lines of an export.
#include "cypher/exec/export/schema_script.h"

#include "core/index/index_defs.h"

namespace dadavid::cypher {
namespace {

using core::IndexKind;

// A unique definition on Person and id gives CREATE CONSTRAINT ON (n:`Person`) ASSERT n.`id` IS
// UNIQUE; and a line end. The names are quoted once, before the switch, so no case can put a bare
// name into a statement.
void node_line(std::string& out, const core::PropIndexInfo& d) {
  const std::string label = backtick_name(d.name), prop = backtick_name(d.property);
  switch (static_cast<IndexKind>(d.kind)) {
    case IndexKind::Unique:
      out += "CREATE CONSTRAINT ON (n:" + label + ") ASSERT n." + prop + " IS UNIQUE;\n";
      return;
    case IndexKind::Required:
      out += "CREATE CONSTRAINT ON (n:" + label + ") ASSERT EXISTS(n." + prop + ");\n";
      return;
    case IndexKind::Plain:
      return;
  }
}

// Unlike for nodes, the plain kind writes a line here: type KNOWS and property since give CREATE
// INDEX FOR ()-[r:`KNOWS`]-() ON (r.`since`);
void edge_line(std::string& out, const core::PropIndexInfo& d) {
  const std::string type = backtick_name(d.name), prop = backtick_name(d.property);
  switch (static_cast<IndexKind>(d.kind)) {
    case IndexKind::Plain:
      out += "CREATE INDEX FOR ()-[r:" + type + "]-() ON (r." + prop + ");\n";
      return;
    case IndexKind::Unique:
      out += "CREATE CONSTRAINT ON ()-[r:" + type + "]-() ASSERT r." + prop + " IS UNIQUE;\n";
      return;
    case IndexKind::Required:
      out += "CREATE CONSTRAINT ON ()-[r:" + type + "]-() ASSERT EXISTS(r." + prop + ");\n";
      return;
  }
}

}  // namespace

// The name a`b becomes `a``b`, and an empty name two backticks. Going byte by byte is sound for
// UTF-8, where no byte of a longer character equals a backtick.
std::string backtick_name(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out.push_back(c);
    if (c == '`') out.push_back('`');
  }
  out.push_back('`');
  return out;
}

std::string schema_script(const std::vector<core::PropIndexInfo>& node_defs,
                          const std::vector<core::PropIndexInfo>& edge_defs) {
  std::string out;
  for (const auto& d : node_defs) node_line(out, d);
  for (const auto& d : edge_defs) edge_line(out, d);
  return out;
}

// Without definitions the text is empty. The lines keep the order of the definitions.
std::string fulltext_script(const std::vector<core::TextIndexDef>& defs) {
  std::string out;
  for (const auto& d : defs)
    out += "CREATE INDEX FOR (n:" + backtick_name(d.label) + ") ON (n." +
           backtick_name(d.property) + ");\n";
  return out;
}

}  // namespace dadavid::cypher
