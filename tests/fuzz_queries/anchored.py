"""The anchored-pattern family of the query fuzzer: a driving MATCH (now and
then an OPTIONAL MATCH) that often gives a few rows or none, then MATCH and
OPTIONAL MATCH clauses that reuse its variables at any position of a chain,
with variable-length hops anywhere, property maps on them, WITH ... LIMIT,
WITH DISTINCT or a count with a WHERE between, and a RETURN of aggregates.
Each query runs the three ways of fuzz.py, which must agree, and is
checked against the brute-force evaluator of anchored_brute.py.

These are the queries whose cost must follow the rows read, not the graph:
the brute force answers each within its budget, so a run of the planned
ways past the time bound or out of memory is a failure. The row-only way,
without the rewrites made outside the row pipeline (a walk reaching each
node once where only its ends count), may run past its bounds: the brute
force then stands in for it.

  python tests/fuzz_queries/anchored.py --seeds 1-40
  python tests/fuzz_queries/anchored.py --seconds 900
  python tests/fuzz_queries/anchored.py --seed 7 --query 12

Seed % 5 == 4 is a graph of 2,000 nodes and 10,000 relationships (capped by
--largest), seed % 10 == 5 three nodes with 40 self-loops, others 30-300
nodes; every node has a unique integer k.
"""

import collections
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import anchored_brute as ab  # noqa: E402
import anchored_graphs  # noqa: E402
import fuzz  # noqa: E402
from predicates import Cmp, Prop  # noqa: E402

LABELS = ["L0", "L1", "L2", "L3"]
# Tries per query index before a case the brute force answers in its
# budget is found; the index then yields no case.
TRIES = 20


class Case:
    def __init__(self, clauses):
        self.clauses = clauses
        self.text = ab.query_text(clauses)
        self.ordered = False
        self.collect_columns = ()
        self.key_columns = ()


class Generator:
    def __init__(self, rng, graph, loops):
        self.rng = rng
        self.graph = graph
        self.size = len(graph.nodes)
        # Walks multiply fast through 40 self-loops or 2,000 nodes' hubs.
        self.longest = 2 if loops else 3
        self.fresh = 0
        self.scope = []  # node variables bound by the rows so far
        self.lists = []  # variable-length relationship variables in scope
        self.rels = []  # single relationship variables in scope
        self.optional = []  # variables an OPTIONAL MATCH may leave null
        self.constant = set()  # variables every row binds to one node

    def name(self, prefix):
        self.fresh += 1
        return "%s%d" % (prefix, self.fresh)

    def key(self):
        if self.rng.random() < 0.15:
            return self.rng.choice([-1, self.size + 3])
        return self.rng.randrange(self.size)

    def labels(self, chance):
        if self.rng.random() >= chance:
            return ()
        if self.rng.random() < 0.8:
            return (self.rng.choice(LABELS),)
        return tuple(sorted(self.rng.sample(LABELS, 2)))

    def types(self):
        roll = self.rng.random()
        if roll < 0.5:
            return ()
        return tuple(sorted(self.rng.sample(self.graph.types, self.rng.randrange(1, len(self.graph.types) + 1))))

    def direction(self):
        return self.rng.choice(["->", "<-", "-"])

    def lengths(self):
        lo = self.rng.choice([0, 1, 1, 1, 2])
        hi = self.rng.randrange(max(lo, 1), self.longest + 1)
        return lo, hi

    def hop(self, var_length_chance, rel_var_chance):
        if self.rng.random() < var_length_chance:
            props = {"w": self.rng.choice([2, 2.0, 1, 99])} if self.rng.random() < 0.25 else {}
            var = self.name("r") if self.rng.random() < rel_var_chance else None
            return ab.Hop(var, self.types(), self.direction(), self.lengths(), props), var, True
        var = self.name("s") if self.rng.random() < rel_var_chance else None
        return ab.Hop(var, self.types(), self.direction()), var, False

    # -- clauses --------------------------------------------------------
    def driver(self):
        a = self.name("a")
        roll = self.rng.random()
        if roll < 0.35:
            chain = ab.Chain([ab.Node(a, self.labels(0.3), {"k": self.key()})], [])
            self.constant.add(a)
        elif roll < 0.7:
            b = self.name("b")
            hop, var, _ = self.hop(0.2, 0.4)
            far = ab.Node(b, self.labels(0.3), {"v": self.rng.randrange(6)} if self.rng.random() < 0.6 else {})
            chain = ab.Chain([ab.Node(a, self.labels(0.3), {"k": self.key()}), far], [hop])
            self.constant.add(a)
            self.scope.append(b)
            self.note_rel(var, hop)
        elif roll < 0.85:
            # A self-loop on nodes of two labels: a few rows, no key.
            hop = ab.Hop(None, self.types(), "->")
            chain = ab.Chain([ab.Node(a, tuple(sorted(self.rng.sample(LABELS, 2)))), ab.Node(a)], [hop])
        else:
            # Many rows: a label and a small integer.
            chain = ab.Chain([ab.Node(a, self.labels(1.0), {"v": self.rng.randrange(6)})], [])
        self.scope.insert(0, a)
        # A leading OPTIONAL MATCH: its row of nulls is what the rest starts from.
        optional = self.rng.random() < 0.12
        if optional:
            self.optional += list(self.scope)
        return ab.Match([chain], optional)

    def note_rel(self, var, hop):
        if var:
            (self.lists if hop.lengths else self.rels).append(var)

    def with_clause(self):
        roll = self.rng.random()
        items = sorted(self.rng.sample(self.scope, self.rng.randrange(1, min(2, len(self.scope)) + 1)))
        limit = self.rng.choice([0, 1, 1, 2, 3, 10])
        if roll < 0.3:
            clause = ab.With(items, order=True, limit=limit)
        elif roll < 0.5:
            clause = ab.With(items, distinct=True)
        elif roll < 0.65:
            clause = ab.With(items, distinct=True, order=True, limit=limit)
        elif roll < 0.8:
            clause = ab.With(items, count_above=self.rng.choice([0, 1, 3]))
        elif all(v in self.constant for v in items):
            # Every row is the same, so which ones a LIMIT keeps is no matter.
            clause = ab.With(items, limit=limit)
        else:
            clause = ab.With(items, order=True, limit=limit)
        self.scope = [v for v in self.scope if v in items]
        self.lists, self.rels = [], []
        self.optional = [v for v in self.optional if v in items]
        self.constant &= set(items)
        return clause

    def pattern_clause(self):
        optional = self.rng.random() < 0.6
        hops = self.rng.choice([1, 1, 2, 2, 3])
        nodes = [None] * (hops + 1)
        roll = self.rng.random()
        if roll < 0.85 and self.scope:
            nodes[self.rng.randrange(hops + 1)] = self.rng.choice(self.scope)
            if hops and self.rng.random() < 0.15 and len(self.scope) > 1:
                free = [i for i, n in enumerate(nodes) if n is None]
                nodes[self.rng.choice(free)] = self.rng.choice(self.scope)
        new_nodes = []
        chain_nodes = []
        anchored = any(n is not None for n in nodes)
        key_at = None if anchored else self.rng.randrange(hops + 1)
        for i, var in enumerate(nodes):
            if var is not None:
                chain_nodes.append(ab.Node(var, self.labels(0.2)))
                continue
            props = {"k": self.key()} if i == key_at else {}
            if i != key_at and self.rng.random() < 0.15:
                props["v"] = self.rng.randrange(6)
            var = self.name("n") if self.rng.random() < 0.7 else None
            chain_nodes.append(ab.Node(var, self.labels(0.35), props))
            if var:
                new_nodes.append(var)
        chain_hops = []
        new_rels = []
        var_lengths = 0
        for _ in range(hops):
            # At most two variable-length hops, so the walks stay countable.
            hop, var, is_var = self.hop(0.6 if var_lengths < 2 else 0.0, 0.4)
            var_lengths += is_var
            chain_hops.append(hop)
            new_rels.append((var, hop))
        where = None
        if new_nodes and self.rng.random() < 0.2:
            where = Cmp(self.rng.choice(["=", "<", ">="]), Prop(self.rng.choice(new_nodes), "v"),
                        self.rng.randrange(6))
        self.scope += new_nodes
        for var, hop in new_rels:
            self.note_rel(var, hop)
        if optional:
            self.optional += new_nodes + [v for v, _ in new_rels if v]
        return ab.Match([ab.Chain(chain_nodes, chain_hops)], optional, where)

    def return_clause(self):
        choices = [("count", "*")]
        for v in self.scope:
            choices += [("count", v), ("count distinct", v), ("min k", v), ("max k", v)]
        for r in self.lists:
            choices += [("max size", r), ("sum size", r), ("count", r)]
        for r in self.rels:
            choices += [("count", r)]
        # The variables an OPTIONAL MATCH binds say the most: nulls count.
        favoured = [c for c in choices if c[1] in self.optional]
        picked = []
        for _ in range(self.rng.randrange(1, 4)):
            pool = favoured if favoured and self.rng.random() < 0.6 else choices
            picked.append(self.rng.choice(pool))
        return ab.Return(picked)

    def generate(self):
        clauses = [self.driver()]
        if self.rng.random() < 0.5:
            clauses.append(self.with_clause())
        for _ in range(self.rng.choice([1, 1, 2])):
            clauses.append(self.pattern_clause())
            if self.rng.random() < 0.2:
                clauses.append(self.with_clause())
        clauses.append(self.return_clause())
        return clauses


def graph_for(seed, largest):
    rng = random.Random("anchored graph:%d" % seed)
    if seed % 10 == 5:
        return anchored_graphs.self_loop_graph(), True
    if seed % 5 == 4:
        nodes = min(2000, largest)
    else:
        nodes = min(rng.randrange(30, 301), largest)
    return anchored_graphs.anchored_graph(rng, nodes, 5 * nodes, ("T0", "T1", "T2")[: rng.randrange(1, 4)]), False


def case_for(seed, index, graph, loops):
    """The query and its expected record, or (None, None) when every try
    was past the brute force's budget."""
    rng = random.Random("anchored query:%d:%d" % (seed, index))
    matcher = None
    for _ in range(TRIES):
        clauses = Generator(rng, graph, loops).generate()
        matcher = ab.Graph(graph)
        try:
            return Case(clauses), ab.expected_records(matcher, clauses)
        except ab.TooBig:
            continue
    return None, None


STATS = collections.Counter()


def past_bounds(answer):
    return fuzz.outcome(answer) == "timeout" or "out of memory" in answer.get("error", "")


def check(pool, case, expected, timeout):
    answers = pool.ask_all({"op": "query", "text": case.text}, timeout)
    kinds = [fuzz.outcome(a) for a in answers]
    if kinds[0] == "answer":
        values = answers[0]["result"]["records"][0]["values"]
        STATS["rows" if any(v not in (0, None) for v in values) else "nothing"] += 1
    if kinds[-1] != "answer" and past_bounds(answers[-1]) and kinds[:-1] == ["answer", "answer"]:
        # The row-only way lacks the rewrites made outside the row pipeline
        # (walks reaching each node once where only their ends count): its
        # time and memory may follow the paths. The brute force stands in.
        STATS["row-only past its bounds"] += 1
        answers = answers[:-1] + [answers[-2]]
    elif any(past_bounds(a) for a in answers):
        # The brute force answered within its budget: the planned ways must too.
        return "; ".join("%s: %s" % (name, fuzz.summary(a)) for (name, _), a in zip(fuzz.MODES, answers))
    if set(kinds) == {"error"}:
        return "every way refuses: %s" % fuzz.summary(answers[0])
    return fuzz.judge(case, answers, expected)


def report(seed, index, graph, case, failure, plans):
    lines = ["seed %d query %d: %s" % (seed, index, failure),
             "graph: anchored seed %d (%d nodes, %d relationships)" % (seed, len(graph.nodes), len(graph.rels)),
             "query:", "  " + case.text]
    lines.extend(fuzz.plan_lines(plans))
    lines.append("again: python tests/fuzz_queries/anchored.py --seed %d --query %d" % (seed, index))
    return "\n".join(lines)


def run_seed(pool, seed, count, timeout, largest=2000, only=None):
    """The failures of the seed's queries (all, or query `only`)."""
    graph, loops = graph_for(seed, largest)
    pool.load(graph)
    failures = []
    for index in range(count) if only is None else [only]:
        case, expected = case_for(seed, index, graph, loops)
        if case is None:
            STATS["past the budget"] += 1
            continue
        failure = check(pool, case, expected, timeout)
        if failure is None:
            continue
        plans = pool.ask_all({"op": "explain", "text": case.text}, timeout)
        failures.append(report(seed, index, graph, case, failure, plans))
    return failures


def main(argv=None):
    parser = fuzz.seed_arguments(__doc__)
    parser.add_argument("--largest", type=int, default=2000, help="most nodes of a graph")
    args = parser.parse_args(argv)

    pool = fuzz.Pool(args.memory_mb)
    return fuzz.run_seeds(args, pool, STATS, "queries", lambda seed, only=None: run_seed(
        pool, seed, args.queries, args.timeout, args.largest, only), args.query)


if __name__ == "__main__":
    sys.exit(main())
