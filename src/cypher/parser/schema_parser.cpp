// CREATE and DROP INDEX and CONSTRAINT, with their targets and property
// parts, and CREATE followed by patterns.
#include "cypher/parser/schema_parser.h"

#include "cypher/parser/item_parser.h"
#include "cypher/parser/statement_grammar.h"

namespace dadavid::cypher {
namespace {

// A node label or a relationship type.
struct SchemaTarget {
  std::string name;
  bool is_relationship = false;
};

// A constraint's property and whether it must exist (else be unique).
struct SchemaProperty {
  std::string key;
  bool is_required = false;
};

// Every variable of these forms is read and forgotten: it must be written,
// but is never compared with anything.
bool skip_variable(TokenInput& in) {
  return in.accept_name() != nullptr;
}

// target := "(" name ":" name ")"
//         | "(" ")" "-" "[" name ":" name "]" "-" "(" ")"
std::optional<SchemaTarget> parse_schema_target(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept(TokenKind::LParen) && skip_variable(in) && in.accept(TokenKind::Colon)) {
    const Token* label = in.accept_name();
    if (label && in.accept(TokenKind::RParen)) return SchemaTarget{label->text, false};
  }
  in.rewind(start);
  if (in.accept(TokenKind::LParen) && in.accept(TokenKind::RParen) && in.accept(TokenKind::Minus) &&
      in.accept(TokenKind::LBrack) && skip_variable(in) && in.accept(TokenKind::Colon)) {
    const Token* type = in.accept_name();
    if (type && in.accept(TokenKind::RBrack) && in.accept(TokenKind::Minus) &&
        in.accept(TokenKind::LParen) && in.accept(TokenKind::RParen))
      return SchemaTarget{type->text, true};
  }
  return std::nullopt;
}

// index_property := "(" name "." name ")"
const Token* parse_index_property(TokenInput& in) {
  if (!in.accept(TokenKind::LParen) || !skip_variable(in) || !in.accept(TokenKind::Dot))
    return nullptr;
  const Token* key = in.accept_name();
  if (!key || !in.accept(TokenKind::RParen)) return nullptr;
  return key;
}

// property_part := "EXISTS" "(" name "." name ")"
//                | name "." name "IS" "UNIQUE"
std::optional<SchemaProperty> parse_schema_property(TokenInput& in) {
  const size_t start = in.pos();
  if (in.accept_keyword(grammar::kExists)) {
    if (const Token* key = parse_index_property(in)) return SchemaProperty{key->text, true};
  }
  in.rewind(start);
  if (!skip_variable(in) || !in.accept(TokenKind::Dot)) return std::nullopt;
  const Token* key = in.accept_name();
  if (!key || !in.accept_keyword(grammar::kIs) || !in.accept_keyword(grammar::kUnique))
    return std::nullopt;
  return SchemaProperty{key->text, false};
}

// keyword "INDEX" "FOR" target "ON" index_property
template <class Index>
StatementPtr index_form(TokenInput& in, std::string_view keyword) {
  if (!in.accept_keyword(keyword) || !in.accept_keyword(grammar::kIndex) ||
      !in.accept_keyword(grammar::kFor))
    return nullptr;
  auto target = parse_schema_target(in);
  if (!target || !in.accept_keyword(grammar::kOn)) return nullptr;
  const Token* key = parse_index_property(in);
  if (!key) return nullptr;
  return std::make_unique<Statement>(
      Index{std::move(target->name), key->text, target->is_relationship});
}

// keyword "CONSTRAINT" "ON" target "ASSERT" property_part
template <class Constraint>
StatementPtr constraint_form(TokenInput& in, std::string_view keyword) {
  if (!in.accept_keyword(keyword) || !in.accept_keyword(grammar::kConstraint) ||
      !in.accept_keyword(grammar::kOn))
    return nullptr;
  auto target = parse_schema_target(in);
  if (!target || !in.accept_keyword(grammar::kAssert)) return nullptr;
  auto property = parse_schema_property(in);
  if (!property) return nullptr;
  return std::make_unique<Statement>(Constraint{std::move(target->name), std::move(property->key),
                                                property->is_required, target->is_relationship});
}

}  // namespace

// create_statement := "CREATE" "INDEX" "FOR" target "ON" index_property
//                   | "CREATE" "CONSTRAINT" "ON" target "ASSERT" property_part
//                   | "CREATE" pattern_list
StatementPtr parse_create_statement(TokenInput& in) {
  const size_t start = in.pos();
  if (auto s = index_form<Statement::CreateIndex>(in, grammar::kCreate)) return s;
  in.rewind(start);
  if (auto s = constraint_form<Statement::CreateConstraint>(in, grammar::kCreate)) return s;
  in.rewind(start);
  if (!in.accept_keyword(grammar::kCreate)) return nullptr;
  auto patterns = parse_pattern_list(in);
  if (!patterns) return nullptr;
  return std::make_unique<Statement>(Statement::CreatePattern{std::move(*patterns)});
}

// drop_statement := "DROP" "INDEX" "FOR" target "ON" index_property
//                 | "DROP" "CONSTRAINT" "ON" target "ASSERT" property_part
StatementPtr parse_drop_statement(TokenInput& in) {
  const size_t start = in.pos();
  if (auto s = index_form<Statement::DropIndex>(in, grammar::kDrop)) return s;
  in.rewind(start);
  return constraint_form<Statement::DropConstraint>(in, grammar::kDrop);
}

}  // namespace dadavid::cypher
