// The fixed data of the expression grammar: every keyword with its exact
// spelling, the values keywords stand for, the list settings and the
// operator table with its binding powers. All of it is constant; parsing
// reads it and never builds grammar objects.
//
// Binding powers: an infix operator of declared level p is left-associative,
// with left power 2p and right power 2p + 1, and applies only when its left
// power is at least the minimum the expression parser was entered with
// (signed 32-bit comparisons, starting from the smallest value).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "cypher/parser/ast_expr.h"
#include "cypher/parser/reserved_names.h"
#include "cypher/parser/token.h"

namespace dadavid::cypher::grammar {

// Keywords, as stored: upper case.
inline constexpr std::string_view kAll = "ALL";
inline constexpr std::string_view kAnd = "AND";
inline constexpr std::string_view kAny = "ANY";
inline constexpr std::string_view kCase = "CASE";
inline constexpr std::string_view kContains = "CONTAINS";
inline constexpr std::string_view kCount = "COUNT";
inline constexpr std::string_view kDistinct = "DISTINCT";
inline constexpr std::string_view kElse = "ELSE";
inline constexpr std::string_view kEnd = "END";
inline constexpr std::string_view kEnds = "ENDS";
inline constexpr std::string_view kExtract = "EXTRACT";
inline constexpr std::string_view kFalse = "FALSE";
inline constexpr std::string_view kFilter = "FILTER";
inline constexpr std::string_view kIn = "IN";
inline constexpr std::string_view kIs = "IS";
inline constexpr std::string_view kNone = "NONE";
inline constexpr std::string_view kNot = "NOT";
inline constexpr std::string_view kNull = "NULL";
inline constexpr std::string_view kOr = "OR";
inline constexpr std::string_view kReduce = "REDUCE";
inline constexpr std::string_view kSingle = "SINGLE";
inline constexpr std::string_view kStarts = "STARTS";
inline constexpr std::string_view kThen = "THEN";
inline constexpr std::string_view kTrue = "TRUE";
inline constexpr std::string_view kWhen = "WHEN";
inline constexpr std::string_view kWhere = "WHERE";
inline constexpr std::string_view kWith = "WITH";
inline constexpr std::string_view kXor = "XOR";

inline constexpr int32_t kLowestPower = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kNegationPower = 38;  // operand of prefix "-"
inline constexpr int32_t kNotPower = 26;       // operand of prefix NOT
inline constexpr int32_t kIsNullPower = 31;    // postfix IS [NOT] NULL

template <class V>
struct KeywordValue {
  std::string_view keyword;
  V value;
};

// Tried in this order, each on the same token.
inline constexpr std::array<KeywordValue<QuantifierKind>, 4> kQuantifiers = {{
    {"ALL", QuantifierKind::All},
    {"ANY", QuantifierKind::Any},
    {"NONE", QuantifierKind::None},
    {"SINGLE", QuantifierKind::Single},
}};

// Each stands for its aggregate with the distinct flag false.
inline constexpr std::array<KeywordValue<AggregateKind>, 8> kAggregates = {{
    {"COUNT", AggregateKind::Count},
    {"SUM", AggregateKind::Sum},
    {"AVG", AggregateKind::Avg},
    {"MIN", AggregateKind::Min},
    {"MAX", AggregateKind::Max},
    {"COLLECT", AggregateKind::Collect},
    {"STDEV", AggregateKind::StDev},
    {"STDEVP", AggregateKind::StDevP},
}};

// The flag is true for the discrete percentile.
inline constexpr std::array<KeywordValue<bool>, 2> kPercentiles = {{
    {"PERCENTILEDISC", true},
    {"PERCENTILECONT", false},
}};

// Settings of the comma-separated lists: least and largest number of items
// and whether a comma may follow the last item. No list of the grammar
// accepts a comma before its first item.
struct ListSetting {
  uint64_t min = 0;
  uint64_t max = std::numeric_limits<uint64_t>::max();
  bool trailing_comma = false;
};

inline constexpr ListSetting kCallArguments{0, std::numeric_limits<uint64_t>::max(), true};
inline constexpr ListSetting kListElements{0, std::numeric_limits<uint64_t>::max(), true};
inline constexpr ListSetting kMapEntries{0, std::numeric_limits<uint64_t>::max(), true};
inline constexpr ListSetting kPropertyEntries{0, std::numeric_limits<uint64_t>::max(), true};

// The largest hop count of a variable-length relationship.
inline constexpr int64_t kMaxHopCount = 4294967295;

// One infix operator. Its text is a token, one of the six comparison tokens,
// or one to three keywords matched over consecutive tokens.
struct InfixOperator {
  enum class Text : uint8_t { Token, Comparison, Words };
  enum class Builds : uint8_t { Binary, Call, NegatedCall };
  Text text;
  TokenKind token;
  std::array<std::string_view, 3> words;
  uint16_t level;
  Builds builds;
  BinaryOperator op;
  std::string_view call;

  constexpr int32_t left_power() const { return 2 * int32_t{level}; }
  constexpr int32_t right_power() const { return 2 * int32_t{level} + 1; }
};

// The comparison entry's tokens, in the order they are tested.
struct ComparisonToken {
  TokenKind token;
  BinaryOperator op;
};
inline constexpr std::array<ComparisonToken, 6> kComparisonTokens = {{
    {TokenKind::Eq, BinaryOperator::Eq},
    {TokenKind::Ne, BinaryOperator::Ne},
    {TokenKind::Le, BinaryOperator::Le},
    {TokenKind::Ge, BinaryOperator::Ge},
    {TokenKind::Lt, BinaryOperator::Lt},
    {TokenKind::Gt, BinaryOperator::Gt},
}};

namespace detail {
using Text = InfixOperator::Text;
using Builds = InfixOperator::Builds;
using Words = std::array<std::string_view, 3>;
constexpr InfixOperator token(TokenKind k, uint16_t level, BinaryOperator op) {
  return {Text::Token, k, {}, level, Builds::Binary, op, {}};
}
constexpr InfixOperator comparisons(uint16_t level) {
  return {Text::Comparison, TokenKind::Semi, {}, level, Builds::Binary, BinaryOperator::Eq, {}};
}
constexpr InfixOperator token_call(TokenKind k, uint16_t level, std::string_view call) {
  return {Text::Token, k, {}, level, Builds::Call, BinaryOperator::Eq, call};
}
constexpr InfixOperator words(Words w, uint16_t level, BinaryOperator op) {
  return {Text::Words, TokenKind::Semi, w, level, Builds::Binary, op, {}};
}
constexpr InfixOperator call(Words w, uint16_t level, std::string_view call) {
  return {Text::Words, TokenKind::Semi, w, level, Builds::Call, BinaryOperator::Eq, call};
}
constexpr InfixOperator negated_call(Words w, uint16_t level, std::string_view call) {
  return {Text::Words, TokenKind::Semi, w, level, Builds::NegatedCall, BinaryOperator::Eq, call};
}
}  // namespace detail

// The infix alternatives in the order the operator loop tries them, with
// their declared levels: OR 10, XOR 11, AND 12, comparisons and =~ 14, the
// membership and string forms 15, + - 16, * / % 17, ^ 18.
inline constexpr std::array<InfixOperator, 19> kInfixOperators = {{
    detail::token(TokenKind::Caret, 18, BinaryOperator::Pow),
    detail::token(TokenKind::Star, 17, BinaryOperator::Mul),
    detail::token(TokenKind::Slash, 17, BinaryOperator::Div),
    detail::token(TokenKind::Percent, 17, BinaryOperator::Mod),
    detail::token(TokenKind::Plus, 16, BinaryOperator::Add),
    detail::token(TokenKind::Minus, 16, BinaryOperator::Sub),
    detail::comparisons(14),
    detail::token_call(TokenKind::RegexEq, 14, reserved::kRegex),
    detail::call({"IN"}, 15, reserved::kIn),
    detail::negated_call({"NOT", "IN"}, 15, reserved::kIn),
    detail::call({"CONTAINS"}, 15, reserved::kContains),
    detail::negated_call({"NOT", "CONTAINS"}, 15, reserved::kContains),
    detail::call({"STARTS", "WITH"}, 15, reserved::kStartsWith),
    detail::negated_call({"NOT", "STARTS", "WITH"}, 15, reserved::kStartsWith),
    detail::call({"ENDS", "WITH"}, 15, reserved::kEndsWith),
    detail::negated_call({"NOT", "ENDS", "WITH"}, 15, reserved::kEndsWith),
    detail::words({"AND"}, 12, BinaryOperator::And),
    detail::words({"XOR"}, 11, BinaryOperator::Xor),
    detail::words({"OR"}, 10, BinaryOperator::Or),
}};

}  // namespace dadavid::cypher::grammar
