// docs/cypher.md lists every built-in function: its "Functions" section
// names each function once, and names no function the registry lacks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cypher/eval/functions/registry.h"
#include "doc_text.h"

namespace dadavid::cypher::testing {
namespace {

TEST(FunctionDocs, NameEveryRegisteredFunctionOnce) {
  const auto section = doc_section(doc_lines("cypher.md"), "## Functions");
  ASSERT_FALSE(section.empty()) << "docs/cypher.md has no \"## Functions\" section";
  std::map<std::string, int> documented;
  for (const std::string& line : section) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = backticked(line).front();
    const size_t paren = first.find('(');
    ASSERT_NE(paren, std::string::npos) << "a function row names no call: " << line;
    ++documented[fn::lower_ascii(first.substr(0, paren))];
  }
  std::set<std::string> registered;
  // The reserved names carry operators (STARTS WITH, IN, list literals);
  // nobody calls them by name.
  for (const fn::FunctionEntry* e : fn::all_functions())
    if (e->name.rfind("__", 0) != 0) registered.emplace(e->name);
  for (const auto& [name, count] : documented) {
    EXPECT_EQ(count, 1) << name << " is documented " << count << " times";
    EXPECT_TRUE(registered.count(name)) << name << " is documented but not registered";
  }
  for (const std::string& name : registered)
    EXPECT_TRUE(documented.count(name)) << name << " is registered but not documented";
}

}  // namespace
}  // namespace dadavid::cypher::testing
