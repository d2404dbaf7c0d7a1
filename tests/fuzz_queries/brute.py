"""A brute-force matcher for one MATCH of fixed-length hops: every
assignment of nodes and relationships, each relationship used at most
once, the labels, property maps and WHERE predicate tested, then counted.
It shares no code with the engine, so it catches a fault every executor
path shares. Returns the expected records, or None for what it does not
model.
"""

from predicates import Unsupported, equals


class Env:
    def __init__(self, graph, nodes, rels):
        self.graph, self.nodes, self.rels = graph, nodes, rels

    def props(self, var):
        return self.graph.nodes[self.nodes[var]][1]

    def labels(self, var):
        return self.graph.nodes[self.nodes[var]][0]

    def node_index(self, var):
        return self.nodes[var]

    def rel_props(self, var):
        return self.graph.rels[self.rels[var]][3]


def node_fits(graph, index, node):
    labels, props = graph.nodes[index]
    if any(l not in labels for l in node.labels):
        return False
    for key, value in node.props.items():
        # A property map entry is an equality: null never matches.
        if equals(props.get(key), value) is not True:
            return False
    return True


def steps(graph, hop, at):
    """(relationship index, far node) pairs one hop out of node `at`."""
    out = []
    for i, (s, d, t, _) in enumerate(graph.rels):
        if hop.types and t not in hop.types:
            continue
        if hop.direction in ("->", "-") and s == at:
            out.append((i, d))
        if hop.direction == "<-" and d == at:
            out.append((i, s))
        # An undirected self-loop is one match, not two.
        if hop.direction == "-" and d == at and s != at:
            out.append((i, s))
    return out


def matches(graph, chain, where):
    """Every assignment as (node index per position, relationship list)."""
    names = []
    for i, node in enumerate(chain.nodes):
        names.append(node.var or "_anon%d" % i)
    found = []

    def extend(pos, nodes, rels):
        if pos == len(chain.hops):
            env = Env(graph, nodes, {h.rel_var: r for h, r in zip(chain.hops, rels) if h.rel_var})
            if where is None or where.eval(env) is True:
                found.append((dict(nodes), list(rels)))
            return
        at = nodes[names[pos]]
        for rel, far in steps(graph, chain.hops[pos], at):
            if rel in rels:
                continue
            name = names[pos + 1]
            node = chain.nodes[pos + 1]
            if name in nodes:
                if nodes[name] != far:
                    continue
                if not node_fits(graph, far, node):
                    continue
                extend(pos + 1, nodes, rels + [rel])
            else:
                if not node_fits(graph, far, node):
                    continue
                nodes[name] = far
                extend(pos + 1, nodes, rels + [rel])
                del nodes[name]

    for start in range(len(graph.nodes)):
        if node_fits(graph, start, chain.nodes[0]):
            extend(0, {names[0]: start}, [])
    return found


def expected_records(graph, ids, spec):
    """The records the query must return, or None when not modelled."""
    chain, where, form = spec
    try:
        found = matches(graph, chain, where)
    except Unsupported:
        return None
    if form[0] == "count":
        return [[len(found)]]
    if form[0] == "distinct":
        return [[len({nodes[form[1]] for nodes, _ in found})]]
    if form[0] == "group":
        counts = {}
        for nodes, _ in found:
            counts[nodes[form[1]]] = counts.get(nodes[form[1]], 0) + 1
        return [[ids[i], c] for i, c in counts.items()]
    return None
