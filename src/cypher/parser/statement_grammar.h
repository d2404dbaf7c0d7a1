// The fixed data of the statement grammar: the statement and clause
// keywords with their exact spelling, the values some keywords stand for,
// and the settings of the item lists. All of it is constant; the rules read
// it and no grammar object is built per parse.
//
// Every list of the statement grammar (patterns, RETURN, WITH and YIELD
// items, sort items, SET, DELETE and REMOVE items) takes at least one item
// and accepts no comma before the first item or after the last.
#pragma once

#include <array>
#include <limits>
#include <string_view>

#include "cypher/parser/expr_grammar.h"

namespace dadavid::cypher::grammar {

// Keywords, as stored: upper case. ALL, DISTINCT, IN, IS, WHERE and WITH
// are shared with the expression grammar (expr_grammar.h).
inline constexpr std::string_view kAs = "AS";
inline constexpr std::string_view kAssert = "ASSERT";
inline constexpr std::string_view kBy = "BY";
inline constexpr std::string_view kCall = "CALL";
inline constexpr std::string_view kConstraint = "CONSTRAINT";
inline constexpr std::string_view kCopy = "COPY";
inline constexpr std::string_view kCreate = "CREATE";
inline constexpr std::string_view kDatabase = "DATABASE";
inline constexpr std::string_view kDelete = "DELETE";
inline constexpr std::string_view kDetach = "DETACH";
inline constexpr std::string_view kDrop = "DROP";
inline constexpr std::string_view kExists = "EXISTS";
inline constexpr std::string_view kExport = "EXPORT";
inline constexpr std::string_view kFor = "FOR";
inline constexpr std::string_view kForeach = "FOREACH";
inline constexpr std::string_view kFrom = "FROM";
inline constexpr std::string_view kImport = "IMPORT";
inline constexpr std::string_view kIndex = "INDEX";
inline constexpr std::string_view kLimit = "LIMIT";
inline constexpr std::string_view kMatch = "MATCH";
inline constexpr std::string_view kMerge = "MERGE";
inline constexpr std::string_view kOn = "ON";
inline constexpr std::string_view kOptional = "OPTIONAL";
inline constexpr std::string_view kOrder = "ORDER";
inline constexpr std::string_view kRemove = "REMOVE";
inline constexpr std::string_view kReturn = "RETURN";
inline constexpr std::string_view kSet = "SET";
inline constexpr std::string_view kSkip = "SKIP";
inline constexpr std::string_view kUnion = "UNION";
inline constexpr std::string_view kUnique = "UNIQUE";
inline constexpr std::string_view kUnwind = "UNWIND";
inline constexpr std::string_view kYield = "YIELD";

// Sort directions, tried in this order on the token after a sort key; true
// means ascending, which is also the value when none is written.
inline constexpr std::array<KeywordValue<bool>, 4> kSortDirections = {{
    {"ASCENDING", true},
    {"ASC", true},
    {"DESCENDING", false},
    {"DESC", false},
}};

// One item or more, no comma before the first or after the last.
inline constexpr ListSetting kStatementItems{1, std::numeric_limits<uint64_t>::max(), false};

}  // namespace dadavid::cypher::grammar
