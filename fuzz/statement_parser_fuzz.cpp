// Fuzzes the lexer and the statement grammar with arbitrary bytes. Besides
// not crashing, leaking or hanging, every outcome must hold together: a
// parsed statement prints, the recording parse (the one that keeps failures
// for the error text) reads the same statement as the fast one, and a
// failure comes with errors whose spans lie inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cypher/parser/ast_debug.h"
#include "cypher/parser/lexer.h"
#include "cypher/parser/statement_parser.h"

using namespace dadavid::cypher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = lex_tokens(text);
  if (!tokens.ok()) return 0;
  auto parsed = parse_statement(text, tokens.value());
  if (!parsed.ok()) {
    const auto& errors = parsed.error();
    if (errors.empty() || render_syntax_errors(errors).empty()) __builtin_trap();
    for (const auto& e : errors)
      if (e.span.start > e.span.end || e.span.end > size) __builtin_trap();
    return 0;
  }
  const std::string printed = debug_text(*parsed.value());
  TokenInput recording(text, tokens.value());
  StatementPtr again = parse_statement(recording);
  if (!again || !recording.at_end() || debug_text(*again) != printed) __builtin_trap();
  return 0;
}
