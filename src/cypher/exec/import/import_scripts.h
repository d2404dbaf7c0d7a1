// Reading the scripts of an import directory into statements that may run,
// before any of them runs. A directory comes from outside, so a script may
// only do what an export writes there:
//   schema.cypher, index.cypher  CREATE INDEX and CREATE CONSTRAINT statements,
//                                split where the lexer finds a ';' (never
//                                inside a quoted name, a string or a comment);
//   copy.cypher                  one COPY statement per line, whose file is a
//                                relative path that stays inside the directory
//                                (no ".."; links are refused when the file is
//                                opened, import_dir.h).
// Anything else fails the whole import with a message naming the file and
// the statement by its number and first keyword, and nothing has been
// written then. A refused script is never quoted further: the directory
// comes from outside, and its files may be anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cypher/entry/query_entry.h"
#include "cypher/parser/ast_statement.h"

namespace dadavid::cypher {

// The statement texts of a script, trimmed of white space, empty ones left
// out. A text the lexer cannot read is one statement, whose parse fails.
std::vector<std::string> split_script_statements(std::string_view text);

struct ScriptStatement {
  std::string text;
  ParsedQuery parsed;
};

// The statements of schema.cypher or index.cypher (`file`, for messages);
// `error_word` is "schema" or "index": "<word> error on '<stmt>': <error>".
Result<std::vector<ScriptStatement>, std::string> read_schema_statements(
    std::string_view text, std::string_view file, std::string_view error_word);

// A COPY line of copy.cypher: the statement, its path shown as the
// directory's `dir` joined with the line's path (for messages), and that
// path relative to the directory, by which the file is opened.
struct ImportCopy {
  Statement::Copy statement;
  std::string relative;
};

// The COPY statements of copy.cypher: the lines are read, trimmed, comment
// lines ("//", "--") and blank lines skipped, one trailing ';' dropped.
// `dir` is the import path as given.
Result<std::vector<ImportCopy>, std::string> read_copy_statements(std::string_view text,
                                                                  const std::string& dir);

// The message refusing the file `path` of a COPY line for `why`.
std::string refused_copy_text(std::string_view path, std::string_view why);

// What a statement text begins with, for a message that names it without
// quoting it: its leading keyword, or a note that it has none.
std::string statement_keyword(std::string_view text);

}  // namespace dadavid::cypher
