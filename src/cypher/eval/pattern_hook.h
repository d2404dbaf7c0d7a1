// Pattern comprehensions ([(a)-[:R]->(b) WHERE ... | b.name]) match graph
// patterns, which only the row pipeline can do, and the row pipeline sits
// above the evaluator. So the evaluator calls through this hook, which the
// executor installs once when it starts; until then a pattern comprehension
// fails with a clear message.
#pragma once

#include "cypher/eval/eval_env.h"
#include "cypher/parser/ast_expr.h"

namespace dadavid::cypher {

// The comprehension's list, given the current row's variables as bindings,
// the pattern, the optional predicate and the transform.
using PatternComprehensionFn = EvalResult (*)(const EvalEnv& env, const Bindings& current,
                                              const Pattern& pattern, const Expr* predicate,
                                              const Expr& transform);

// Installs the implementation (null uninstalls it). Safe to call from any
// thread; meant to be called once.
void install_pattern_comprehension(PatternComprehensionFn fn);

EvalResult run_pattern_comprehension(const EvalEnv& env, const Bindings& current,
                                     const Pattern& pattern, const Expr* predicate,
                                     const Expr& transform);

}  // namespace dadavid::cypher
