// The scripts of an import directory, read and checked before anything runs.
#include "cypher/exec/import/import_scripts.h"

#include <algorithm>
#include <system_error>

#include "base/white_space.h"
#include "cypher/parser/lexer.h"

namespace dadavid::cypher {
namespace {

namespace fs = std::filesystem;

std::string_view trim(std::string_view s) {
  return trim_unicode_white_space(s);
}

void add_piece(std::vector<std::string>& out, std::string_view piece) {
  piece = trim(piece);
  if (!piece.empty()) out.emplace_back(piece);
}

bool is_schema_kind(StatementKind k) {
  return k == StatementKind::CreateIndex || k == StatementKind::CreateConstraint;
}

// Whether `inner` is `dir` or lies below it, both canonical.
bool within(const fs::path& dir, const fs::path& inner) {
  auto d = dir.begin(), i = inner.begin();
  for (; d != dir.end(); ++d, ++i)
    if (i == inner.end() || *d != *i) return false;
  return true;
}

}  // namespace

std::vector<std::string> split_script_statements(std::string_view text) {
  std::vector<std::string> out;
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) {
    add_piece(out, text);
    return out;
  }
  size_t from = 0;
  for (const SpannedToken& t : *tokens) {
    if (t.token.kind != TokenKind::Semi) continue;
    add_piece(out, text.substr(from, t.span.start - from));
    from = t.span.end;
  }
  add_piece(out, text.substr(from));
  return out;
}

Result<std::vector<ScriptStatement>, std::string> read_schema_statements(
    std::string_view text, std::string_view file, std::string_view error_word) {
  std::vector<ScriptStatement> out;
  for (std::string& piece : split_script_statements(text)) {
    auto parsed = parse_query(piece);
    if (!parsed.ok())
      return err(std::string(error_word) + " error on '" + piece +
                 "': " + to_string(parsed.error()));
    if (!is_schema_kind(parsed->statement->kind()))
      return err("unexpected statement in " + std::string(file) +
                 " (only CREATE INDEX and CREATE CONSTRAINT may run there): " + piece);
    out.push_back({std::move(piece), std::move(parsed).value()});
  }
  return out;
}

Result<std::string, std::string> resolve_copy_path(const fs::path& dir, std::string_view path) {
  auto refused = [&](std::string_view why) {
    return err("refused COPY of '" + std::string(path) + "' in copy.cypher: " + std::string(why));
  };
  if (path.empty()) return refused("no file named");
  const fs::path rel(path);
  if (rel.is_absolute()) return refused("an import reads only files inside its directory");
  for (const fs::path& part : rel)
    if (part == "..") return refused("the path leaves the import directory");
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(dir / rel, ec);
  if (ec) return refused(ec.message());
  if (!within(dir, resolved)) return refused("the path leads out of the import directory");
  return resolved.string();
}

Result<std::vector<Statement::Copy>, std::string> read_copy_statements(std::string_view text,
                                                                       const fs::path& dir) {
  std::vector<Statement::Copy> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(from, end - from));
    from = end + 1;
    if (line.empty() || line.starts_with("//") || line.starts_with("--")) continue;
    if (line.back() == ';') line.remove_suffix(1);
    const std::string stmt(line);
    auto parsed = parse_query(stmt);
    if (!parsed.ok())
      return err("parse error on copy line '" + stmt + "': " + to_string(parsed.error()));
    auto* copy = parsed->statement->get_if<Statement::Copy>();
    if (!copy) return err("unexpected statement in copy.cypher: " + stmt);
    std::string file = DADAVID_TRY(resolve_copy_path(dir, copy->path));
    out.push_back(
        Statement::Copy{copy->target, std::move(file),
                        copy->options ? std::optional(clone(*copy->options)) : std::nullopt});
  }
  return out;
}

}  // namespace dadavid::cypher
