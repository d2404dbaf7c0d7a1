// UNION: the mixing test, the column test and the combination of the sides.
#include "cypher/exec/statement/union_statement.h"

#include <cstdio>

#include "cypher/exec/statement/read_query.h"
#include "cypher/value/keys.h"

namespace dadavid::cypher {
namespace {

// Null for a missing side as well as for a side that is another kind of statement; both end the
// chain.
const Statement::Union* as_union(const StatementPtr& s) {
  return s ? s->get_if<Statement::Union>() : nullptr;
}

void append_escaped_name(std::string& out, std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\0':
        out += "\\0";
        ++i;
        continue;
      default:
        break;
    }
    // C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes).
    unsigned code = 0;
    size_t len = 0;
    if (c < 0x20 || c == 0x7f) {
      code = c;
      len = 1;
    } else if (c == 0xc2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(name[i + 1]);
      len = 2;
    }
    if (len) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", code);
      out += buf;
      i += len;
      continue;
    }
    // Other bytes pass unchanged, including those of longer UTF-8 characters, so é (C3 A9) is
    // copied in two rounds.
    out.push_back(static_cast<char>(c));
    ++i;
  }
}

}  // namespace

bool union_mixes_all(const Statement::Union& u) {
  // Iterative along the right spine, which is where long chains grow.
  const Statement::Union* node = &u;
  while (node) {
    // A UNION on the left is compared with its parent and then searched by recursion, so stack
    // depth grows with nesting on the left but not with the length of the right spine.
    if (const auto* l = as_union(node->left); l && (l->all != node->all || union_mixes_all(*l)))
      return true;
    const auto* r = as_union(node->right);
    if (!r) return false;
    if (r->all != node->all) return true;
    node = r;
  }
  return false;
}

std::string render_column_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out.push_back('"');
    append_escaped_name(out, names[i]);
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

bool string_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a == b;
}

Result<QueryResult, std::string> combine_union_sides(QueryResult left, QueryResult right,
                                                     bool all) {
  // Order counts: [a, b] against [b, a] is a mismatch. Both sides have already run by now, so this
  // error undoes nothing they committed.
  if (!string_lists_equal(left.columns, right.columns))
    return err("SyntaxError: UNION column mismatch \u2014 left " +
               render_column_list(left.columns) + ", right " + render_column_list(right.columns));
  QueryResult out;
  out.columns = std::move(left.columns);
  // Identity keys for all rows once either side has them; a side without
  // shows every value as it is, so its values' keys serve.
  if (!all && (!left.row_keys.empty() || !right.row_keys.empty())) {
    for (QueryResult* side : {&left, &right}) {
      if (!side->row_keys.empty()) continue;
      side->row_keys.reserve(side->rows.size());
      for (const auto& row : side->rows) side->row_keys.push_back(values_row_key(row));
    }
    out.row_keys = std::move(left.row_keys);
    // Keys are joined left then right, the same order as the rows below, because key i has to
    // describe row i.
    for (auto& key : right.row_keys) out.row_keys.push_back(std::move(key));
  }
  out.rows = std::move(left.rows);
  out.rows.reserve(out.rows.size() + right.rows.size());
  for (auto& row : right.rows) out.rows.push_back(std::move(row));
  // Runs over the joined rows, so repeats within one side go too, and a left row wins over an
  // equal right one.
  if (!all) dedup_result_rows(out);
  out.statement_count = 1;
  return out;
}

}  // namespace dadavid::cypher
