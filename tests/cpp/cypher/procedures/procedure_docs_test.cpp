// docs/procedures.md describes every built-in procedure: each name the
// dispatcher answers to has a section, each section's names are procedures,
// and the argument counts it states are the ones the procedure checks.
#include <gtest/gtest.h>

#include <set>

#include "core/algo/graph_fixture.h"
#include "cypher/procedures/run_builtin_procedure.h"
#include "doc_text.h"

namespace dadavid::cypher {
namespace {

using testing::backticked;
using testing::doc_lines;

struct DocumentedProcedure {
  std::string name;
  std::string arguments;  // "0", "0 or 1", ...
};

// Every "## " heading naming `dadavid.` procedures (an alias shares its
// section) with the "- **Arguments** (n)" line of its section.
std::vector<DocumentedProcedure> documented_procedures() {
  std::vector<DocumentedProcedure> out;
  std::vector<size_t> open;  // entries of the current section
  for (const std::string& line : doc_lines("procedures.md")) {
    if (line.rfind("## ", 0) == 0) {
      open.clear();
      for (const std::string& name : backticked(line))
        if (name.rfind("dadavid.", 0) == 0) {
          open.push_back(out.size());
          out.push_back({name, ""});
        }
      continue;
    }
    constexpr std::string_view kArguments = "- **Arguments** (";
    if (line.rfind(kArguments, 0) != 0) continue;
    const size_t end = line.find(')', kArguments.size());
    for (size_t i : open)
      out[i].arguments = line.substr(kArguments.size(), end - kArguments.size());
  }
  return out;
}

class ProcedureDocs : public core::testing::GraphDb {};

TEST_F(ProcedureDocs, DescribeEveryProcedureWithItsArgumentCount) {
  const auto documented = documented_procedures();
  ASSERT_FALSE(documented.empty()) << "docs/procedures.md names no procedure";
  std::set<std::string> names;
  for (const auto& d : documented) {
    EXPECT_TRUE(names.insert(d.name).second) << d.name << " has two sections";
    EXPECT_FALSE(d.arguments.empty()) << d.name << " has no \"- **Arguments** (n)\" line";
    // Nine arguments are too many for every procedure, and the count is
    // checked before anything else: the message states the accepted counts.
    const std::vector<Value> nine(9);
    auto r = run_builtin_procedure(*handle_, d.name, nine);
    ASSERT_FALSE(r.ok()) << d.name << " is documented but runs with nine arguments";
    EXPECT_EQ(r.error(), "SyntaxError(InvalidNumberOfArguments): procedure `" + d.name +
                             "` takes " + d.arguments + " argument(s) but 9 given");
  }
  for (std::string_view name : builtin_procedure_names()) {
    EXPECT_TRUE(names.count(std::string(name))) << name << " is not documented";
    // The list is the dispatcher's: every name on it is answered.
    auto r = run_builtin_procedure(*handle_, name, std::vector<Value>(9));
    EXPECT_FALSE(r.ok() && !r->has_value()) << name << " is listed but declined";
  }
}

}  // namespace
}  // namespace dadavid::cypher
