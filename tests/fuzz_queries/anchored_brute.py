"""A brute-force evaluator for the anchored-pattern queries: clauses of
MATCH and OPTIONAL MATCH (chains of fixed and variable-length hops,
relationship property maps, relationship uniqueness within a clause),
WITH (DISTINCT, ORDER BY, LIMIT, a count per group with a WHERE on it) and
a RETURN of aggregates, each evaluated as the words say, row by row. It
shares no code with the engine, so it catches a fault every executor path
shares.

It starts each chain where a row or a {k: n} property fixes it, walking
the hops on either side, so it answers in a moment where the engine must
too; that is its one trick, and the order of a match's relationships
stays as written.

A case past its work budget raises TooBig: the generator drops it, so the
cases checked are the ones answered in a moment either way.

Values in a row: ("n", index) a node, ("r", index) a relationship,
("l", (index, ...)) a list of relationships, None null, or a number.
"""

import queries
from graphs import literal
from predicates import equals
from queries import Node  # noqa: F401 - the clauses are built of these


class TooBig(Exception):
    pass


class Hop(queries.Hop):
    """One relationship pattern: `lengths` is None for a single hop, else
    (min, max) of a variable length; `props` its property map."""

    def __init__(self, rel_var=None, types=(), direction="->", lengths=None, props=None):
        self.lengths, self.props = lengths, dict(props or {})
        suffix = ""
        if lengths:
            lo, hi = lengths
            suffix = "*%d..%d" % (lo, hi) if lo != hi else "*%d" % lo
        if self.props:
            suffix += " {" + ", ".join("%s: %s" % (k, literal(v)) for k, v in self.props.items()) + "}"
        super().__init__(rel_var, tuple(types), direction, suffix or None)


class Chain(queries.Chain):
    """nodes[i] -hops[i]- nodes[i+1]."""

    def variables(self):
        out = [n.var for n in self.nodes if n.var]
        out += [h.rel_var for h in self.hops if h.rel_var]
        return out


class Match:
    def __init__(self, chains, optional=False, where=None):
        self.chains, self.optional, self.where = chains, optional, where

    def text(self):
        out = ("OPTIONAL MATCH " if self.optional else "MATCH ") + ", ".join(c.text() for c in self.chains)
        return out + (" WHERE " + self.where.text() if self.where else "")


class With:
    """WITH of variables; `order` sorts by their k (then the next one's),
    `count_above` makes it WITH vars, count(*) AS c WHERE c > n, or with
    count(DISTINCT v) when `counted` names v."""

    def __init__(self, items, distinct=False, order=False, limit=None, count_above=None, counted=None):
        self.items, self.distinct, self.order, self.limit = list(items), distinct, order, limit
        self.count_above, self.counted = count_above, counted

    def text(self):
        if self.count_above is not None:
            count = "count(DISTINCT %s)" % self.counted if self.counted else "count(*)"
            return "WITH %s, %s AS c WHERE c > %d" % (", ".join(self.items), count, self.count_above)
        out = "WITH " + ("DISTINCT " if self.distinct else "") + ", ".join(self.items)
        if self.order:
            out += " ORDER BY " + ", ".join("%s.k" % v for v in self.items)
        if self.limit is not None:
            out += " LIMIT %d" % self.limit
        return out


class Return:
    """Aggregates, each (function, argument): ("count", "*"), ("count", v),
    ("count distinct", v), ("min k", v), ("max k", v), ("max size", r),
    ("sum size", r)."""

    def __init__(self, aggregates):
        self.aggregates = list(aggregates)

    def text(self):
        forms = {"count": "count(%s)", "count distinct": "count(DISTINCT %s)", "min k": "min(%s.k)",
                 "max k": "max(%s.k)", "max size": "max(size(%s))", "sum size": "sum(size(%s))"}
        return "RETURN " + ", ".join(
            "%s AS c%d" % (forms[f] % a, i) for i, (f, a) in enumerate(self.aggregates))


def query_text(clauses):
    return " ".join(c.text() for c in clauses)


class Graph:
    """The graph with its adjacency, as the matcher walks it."""

    def __init__(self, graph, budget=2000000):
        self.g = graph
        self.budget = budget
        self.out = [[] for _ in graph.nodes]
        self.inc = [[] for _ in graph.nodes]
        self.by_k = {}
        for i, (s, d, _, _) in enumerate(graph.rels):
            self.out[s].append((i, d))
            self.inc[d].append((i, s))
        for i, (_, props) in enumerate(graph.nodes):
            if "k" in props:
                self.by_k.setdefault(props["k"], []).append(i)

    def spend(self, amount=1):
        self.budget -= amount
        if self.budget < 0:
            raise TooBig()

    def steps(self, hop, at, backwards):
        direction = hop.direction
        if backwards and direction != "-":
            direction = "<-" if direction == "->" else "->"
        out = []
        for rel, far in (self.out[at] if direction in ("->", "-") else []):
            if self.rel_fits(hop, rel):
                out.append((rel, far))
        for rel, far in (self.inc[at] if direction in ("<-", "-") else []):
            # An undirected self-loop is one match, not two.
            if direction == "-" and far == at:
                continue
            if self.rel_fits(hop, rel):
                out.append((rel, far))
        return out

    def rel_fits(self, hop, rel):
        _, _, t, props = self.g.rels[rel]
        if hop.types and t not in hop.types:
            return False
        return all(equals(props.get(k), v) is True for k, v in hop.props.items())

    def node_fits(self, node, index):
        labels, props = self.g.nodes[index]
        if any(l not in labels for l in node.labels):
            return False
        return all(equals(props.get(k), v) is True for k, v in node.props.items())

    def candidates(self, node):
        if "k" in node.props and isinstance(node.props["k"], int):
            pool = self.by_k.get(node.props["k"], [])
        else:
            pool = range(len(self.g.nodes))
        return [i for i in pool if self.node_fits(node, i)]


def walks(graph, hop, start, backwards, used):
    """(relationships in walk order, end node) of every walk of the hop
    from `start` that uses no relationship of `used` and none twice."""
    lo, hi = hop.lengths or (1, 1)
    found = []

    def extend(at, path):
        graph.spend()
        if len(path) >= lo:
            found.append((list(path), at))
        if len(path) == hi:
            return
        for rel, far in graph.steps(hop, at, backwards):
            if rel in used or rel in path:
                continue
            path.append(rel)
            extend(far, path)
            path.pop()

    extend(start, [])
    return found


def anchor_of(graph, chain, row):
    """The position to start the chain from and the nodes to start at."""
    for i, node in enumerate(chain.nodes):
        if node.var and node.var in row:
            value = row[node.var]
            if not (isinstance(value, tuple) and value[0] == "n"):
                return i, []
            return i, [value[1]] if graph.node_fits(node, value[1]) else []
    for i, node in enumerate(chain.nodes):
        if "k" in node.props:
            return i, graph.candidates(node)
    return 0, graph.candidates(chain.nodes[0])


def match_chain(graph, chain, row, used):
    """Every extension of `row` by a match of the chain, with the
    relationships it used added to a copy of `used`."""
    start, nodes = anchor_of(graph, chain, row)
    out = []

    def bind_node(binding, node, index):
        if not node.var:
            return True
        have = binding.get(node.var, "unbound")
        if have == "unbound":
            binding[node.var] = ("n", index)
            return True
        return have == ("n", index)

    def bind_rel(binding, hop, rels):
        if hop.rel_var:
            binding[hop.rel_var] = ("l", tuple(rels)) if hop.lengths else ("r", rels[0])

    def go_left(pos, at, binding, taken):
        if pos == 0:
            out.append((binding, taken))
            return
        hop = chain.hops[pos - 1]
        for rels, far in walks(graph, hop, at, True, taken):
            node = chain.nodes[pos - 1]
            if not graph.node_fits(node, far):
                continue
            b = dict(binding)
            if not bind_node(b, node, far):
                continue
            bind_rel(b, hop, list(reversed(rels)))
            go_left(pos - 1, far, b, taken | set(rels))

    def go_right(pos, at, anchor, binding, taken):
        # Right to the chain's end, then left from the anchor to its start.
        if pos == len(chain.hops):
            go_left(start, anchor, binding, taken)
            return
        hop = chain.hops[pos]
        for rels, far in walks(graph, hop, at, False, taken):
            node = chain.nodes[pos + 1]
            if not graph.node_fits(node, far):
                continue
            b = dict(binding)
            if not bind_node(b, node, far):
                continue
            bind_rel(b, hop, rels)
            go_right(pos + 1, far, anchor, b, taken | set(rels))

    for index in nodes:
        b = dict(row)
        if bind_node(b, chain.nodes[start], index):
            go_right(start, index, index, b, frozenset(used))
    return out


class Env:
    """What a WHERE predicate reads of a binding (predicates.py)."""

    def __init__(self, graph, binding):
        self.graph, self.binding = graph.g, binding

    def props(self, var):
        return self.graph.nodes[self.binding[var][1]][1]

    def labels(self, var):
        return self.graph.nodes[self.binding[var][1]][0]

    def node_index(self, var):
        return self.binding[var][1]

    def rel_props(self, var):
        return self.graph.rels[self.binding[var][1]][3]


def match_clause(graph, clause, row):
    results = [(dict(row), frozenset())]
    for chain in clause.chains:
        results = [m for binding, used in results for m in match_chain(graph, chain, binding, used)]
    rows = [binding for binding, _ in results]
    if clause.where is not None:
        rows = [b for b in rows if clause.where.eval(Env(graph, b)) is True]
    return rows


def k_of(graph, value):
    if isinstance(value, tuple) and value[0] == "n":
        return graph.g.nodes[value[1]][1].get("k")
    return None


def sort_key(graph, row, items):
    # Nulls last, as ORDER BY puts them.
    return [(k_of(graph, row[v]) is None, k_of(graph, row[v]) or 0) for v in items]


def run_with(graph, clause, rows):
    if clause.count_above is not None:
        groups = {}
        for row in rows:
            # count(*) counts rows, count(DISTINCT v) the values of v other than null.
            group = groups.setdefault(tuple(row[v] for v in clause.items), [])
            if clause.counted is None:
                group.append(len(group))
            elif row[clause.counted] is not None:
                group.append(row[clause.counted])
        counts = {key: len(set(values)) for key, values in groups.items()}
        return [dict(zip(clause.items, key), c=n) for key, n in counts.items() if n > clause.count_above]
    out = [{v: row[v] for v in clause.items} for row in rows]
    if clause.distinct:
        seen, kept = set(), []
        for row in out:
            key = tuple(row[v] for v in clause.items)
            if key not in seen:
                seen.add(key)
                kept.append(row)
        out = kept
    if clause.order:
        out.sort(key=lambda r: sort_key(graph, r, clause.items))
    if clause.limit is not None:
        out = out[:clause.limit]
    return out


def aggregate(graph, function, arg, rows):
    values = [row.get(arg) for row in rows] if arg != "*" else None
    if function == "count":
        return len(rows) if arg == "*" else sum(v is not None for v in values)
    if function == "count distinct":
        return len({v for v in values if v is not None})
    if function in ("min k", "max k"):
        ks = [k_of(graph, v) for v in values if v is not None]
        ks = [k for k in ks if k is not None]
        if not ks:
            return None
        return min(ks) if function == "min k" else max(ks)
    sizes = [len(v[1]) for v in values if v is not None]
    if function == "max size":
        return max(sizes) if sizes else None
    return sum(sizes)


def expected_records(graph, clauses):
    """The one record the query returns, as a list of values."""
    rows = [{}]
    for clause in clauses:
        if isinstance(clause, Match):
            new_vars = [v for c in clause.chains for v in c.variables()]
            out = []
            for row in rows:
                found = match_clause(graph, clause, row)
                if found:
                    out.extend(found)
                elif clause.optional:
                    filled = dict(row)
                    for v in new_vars:
                        filled.setdefault(v, None)
                    out.append(filled)
            graph.spend(len(out))
            rows = out
        elif isinstance(clause, With):
            rows = run_with(graph, clause, rows)
        else:
            return [[aggregate(graph, f, a, rows) for f, a in clause.aggregates]]
    raise ValueError("the query has no RETURN")
