// CONTAINS, STARTS WITH, ENDS WITH, IN and =~: three-valued answers, the
// kinds that give null, and regular expressions that must match the whole
// subject without the pattern ever being pasted into a larger one.
#include <gtest/gtest.h>

#include "cypher/eval/functions/regex_match.h"
#include "eval/function_cases.h"

namespace dadavid::cypher::testing {
namespace {

TEST(OperatorFunctions, StringTests) {
  expect_cases({
      {"'abc' CONTAINS ''", "true"},
      {"'abc' CONTAINS 'bc'", "true"},
      {"'abc' CONTAINS 'x'", "false"},
      {"'abc' STARTS WITH 'ab'", "true"},
      {"'abc' ENDS WITH 'bc'", "true"},
      {"'ab' STARTS WITH 'abc'", "false"},
      {"'ab' ENDS WITH 'abc'", "false"},
      {"'héllo' STARTS WITH 'hé'", "true"},
      {"'abc' CONTAINS null", "null"},
      {"null STARTS WITH 'a'", "null"},
      {"1 CONTAINS '1'", "null"},
      {"['a'] CONTAINS 'a'", "null"},
      {"'a' ENDS WITH 1", "null"},
      {"NOT 'abc' CONTAINS 'x'", "true"},
      {"`__contains__`('a')", "error: CONTAINS requires 2 arguments"},
      {"`__starts_with__`('a', 'b', 'c')", "error: STARTS WITH requires 2 arguments"},
      {"`__ends_with__`()", "error: ENDS WITH requires 2 arguments"},
  });
}

TEST(OperatorFunctions, InIsThreeValued) {
  expect_cases({
      {"2 IN [1, 2]", "true"},
      {"3 IN [1, 2]", "false"},
      {"3 IN [1, null]", "null"},
      {"1 IN [1, null]", "true"},
      {"null IN []", "false"},
      {"null IN [1]", "null"},
      {"1 IN null", "null"},
      {"[1] IN [[1], 2]", "true"},
      {"1.0 IN [1]", "true"},
      {"[1, null] IN [[1, null]]", "null"},
      {"(0.0 / 0) IN [0.0 / 0]", "false"},
      {"NOT 3 IN [1, 2]", "true"},
      {"1 IN 1", "error: TypeError: IN requires a list as its right operand, got 1"},
      {"1 IN 'a'", R"(error: TypeError: IN requires a list as its right operand, got "a")"},
      {"1 IN {a: 1}", R"(error: TypeError: IN requires a list as its right operand, got {"a":1})"},
      {"`__in__`(1)", "error: IN requires 2 arguments"},
  });
}

TEST(OperatorFunctions, RegexMatchesWholeSubject) {
  expect_cases({
      {"'abc' =~ 'a.c'", "true"},
      {"'abc' =~ 'b'", "false"},
      {"'ab' =~ 'a|ab'", "true"},
      {"'abc' =~ 'a|bc'", "false"},
      {"'abc' =~ null", "null"},
      {"null =~ 'a'", "null"},
      {"123 =~ ''", "true"},
      {"123 =~ '1.*'", "false"},
      {"'abc' =~ 5", "false"},
      {"'' =~ 5", "true"},
      {"'ABC' =~ '(?i)abc'", "true"},
      {"'a\nb' =~ 'a.b'", "false"},
      {"'a\nb' =~ '(?s)a.b'", "true"},
      {"'é' =~ '.'", "true"},
      {"`__regex__`('a')", "error: =~ requires 2 arguments"},
  });
}

TEST(OperatorFunctions, RegexPatternIsCompiledAlone) {
  // Pasted into "\A(?:" + p + ")\z" these two would turn into valid patterns
  // (and the first would match); alone they are what they are.
  std::string unbalanced = eval_text("'xxab' =~ 'a)|(b'");
  EXPECT_TRUE(unbalanced.starts_with("error: invalid regex: ")) << unbalanced;
  EXPECT_EQ(eval_text("'xxab' =~ 'x*a)|(b'").substr(0, 22), "error: invalid regex: ");
  // \Q without \E quotes to the end; a wrapper would quote its own ")\z".
  EXPECT_EQ(eval_text(R"('a(' =~ 'a\\Q(')"), "true");
  EXPECT_EQ(eval_text(R"('a' =~ 'a\\Q')"), "true");
  std::string open = eval_text("'a' =~ '('");
  EXPECT_TRUE(open.starts_with("error: invalid regex: ")) << open;
  // The message is about the pattern as written, not its rewrite.
  std::string rewritten = eval_text(R"('1' =~ '\\d(')");
  EXPECT_TRUE(rewritten.starts_with("error: invalid regex: ")) << rewritten;
  EXPECT_EQ(rewritten.find("Nd"), std::string::npos) << rewritten;
}

TEST(OperatorFunctions, RegexRefusesPatternsThatGrowTooLarge) {
  // Nested repetition would compile to millions of instructions: refused
  // as a pattern, never run.
  for (std::string_view e : {"'a' =~ '(a{1000}){1000}'", "'a' =~ '((a{100}){100}){100}'"}) {
    std::string got = eval_text(e);
    EXPECT_TRUE(got.starts_with("error: invalid regex: ")) << e << " gave " << got;
  }
}

TEST(OperatorFunctions, RegexClassesAreUnicode) {
  expect_cases({
      {R"('٣' =~ '\\d')", "true"},  // ARABIC-INDIC DIGIT THREE
      {R"('a' =~ '\\D')", "true"},
      {R"('٣' =~ '\\D')", "false"},
      {R"('é' =~ '\\w')", "true"},
      {R"('日本' =~ '\\w+')", "true"},
      {R"('-' =~ '\\w')", "false"},
      {R"('-' =~ '\\W')", "true"},
      {R"('é' =~ '\\W')", "false"},
      {"'\u00A0' =~ '\\\\s'", "true"},
      {"'\u3000' =~ '\\\\S'", "false"},
      {R"('é1' =~ '[\\w]+')", "true"},
      {R"('٣x' =~ '[\\dx]+')", "true"},
      {"'\u00A0' =~ '[\\\\s]'", "true"},
      {R"('\\d' =~ '\\\\d')", "true"},
      {R"('d' =~ '\\\\d')", "false"},
      {R"('w' =~ '\\Q\\w\\E')", "false"},
      {R"('\\w' =~ '\\Q\\w\\E')", "true"},
  });
}

TEST(OperatorFunctions, UnicodeClassRewrites) {
  using fn::unicode_class_pattern;
  EXPECT_EQ(unicode_class_pattern(R"(a\d)"), R"(a\p{Nd})");
  EXPECT_EQ(unicode_class_pattern(R"(\\d)"), R"(\\d)");
  EXPECT_EQ(unicode_class_pattern(R"([\w-])"), R"([\p{L}\p{M}\p{Nd}\p{Pc}-])");
  EXPECT_EQ(unicode_class_pattern(R"(\W)"), R"([^\p{L}\p{M}\p{Nd}\p{Pc}])");
  // Negated sets inside brackets keep their meaning of the engine.
  EXPECT_EQ(unicode_class_pattern(R"([\W\S])"), R"([\W\S])");
  EXPECT_EQ(unicode_class_pattern(R"([]\d])"), R"([]\p{Nd}])");
  EXPECT_EQ(unicode_class_pattern(R"([^]\d]\d)"), R"([^]\p{Nd}]\p{Nd})");
  EXPECT_EQ(unicode_class_pattern(R"([[:alpha:]\d])"), R"([[:alpha:]\p{Nd}])");
  EXPECT_EQ(unicode_class_pattern(R"(\Q\d\E\d)"), R"(\Q\d\E\p{Nd})");
  EXPECT_EQ(unicode_class_pattern(R"(\p{Greek}\b)"), R"(\p{Greek}\b)");
  EXPECT_EQ(unicode_class_pattern("a\\"), "a\\");
}

TEST(OperatorFunctions, RegexCacheServesRepeatedAndManyPatterns) {
  // More distinct patterns than the cache holds, each twice, valid and
  // invalid alike: every answer stays right across the cache's refills.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 150; ++i) {
      std::string n = std::to_string(i);
      auto ok = fn::regex_full_match("x" + n + "y?", "x" + n);
      ASSERT_TRUE(ok.ok());
      EXPECT_TRUE(*ok) << n;
      auto bad = fn::regex_full_match("(" + n, n);
      ASSERT_FALSE(bad.ok());
      EXPECT_TRUE(bad.error().starts_with("invalid regex: ")) << bad.error();
    }
  }
}

}  // namespace
}  // namespace dadavid::cypher::testing
