"""Random property graphs for the differential query fuzzer, and their
CREATE text.

A small graph (0-40 nodes, 0-120 relationships) has what breaks an
operator's assumptions: nodes with several labels or none, self-loops,
parallel relationships, both directions between a pair, isolated nodes,
and properties of every kind under the same keys (integers, floats equal
to integers such as 2.0, other floats, strings, booleans, lists, null,
missing). A large graph (2,000 nodes, 10,000 relationships) puts the
operators that switch strategy by size on their other side.
"""

import json

LABELS = ["L0", "L1", "L2", "L3"]
TYPES = ["T0", "T1", "T2"]
NAMES = ["Ann", "Bob", "ann", "Anna", "Bo", "", "Cy d"]
NODE_KEYS = ["k", "v", "name", "p"]
REL_KEYS = ["w", "p"]


class Graph:
    """Nodes as (labels, properties) in creation order, relationships as
    (source index, target index, type, properties); `indexes` are the
    CREATE INDEX statements run after the load."""

    def __init__(self, nodes, rels, types, indexes=(), big=False):
        self.nodes = list(nodes)
        self.rels = list(rels)
        self.types = list(types)
        self.indexes = list(indexes)
        self.big = big

    def without_rels(self, drop):
        rels = [r for i, r in enumerate(self.rels) if i not in drop]
        return Graph(self.nodes, rels, self.types, self.indexes, self.big)

    def without_nodes(self, drop):
        index = {}
        nodes = []
        for i, n in enumerate(self.nodes):
            if i not in drop:
                index[i] = len(nodes)
                nodes.append(n)
        rels = [(index[s], index[d], t, p) for s, d, t, p in self.rels if s in index and d in index]
        return Graph(nodes, rels, self.types, self.indexes, self.big)


def random_value(rng, key):
    """A property value for `key`; None means the property is missing."""
    roll = rng.random()
    if key == "k":
        if roll < 0.15:
            return None
        if roll < 0.3:
            return float(rng.randrange(6))
        return rng.randrange(6)
    if key == "name":
        return None if roll < 0.2 else rng.choice(NAMES)
    if key == "w":
        if roll < 0.2:
            return None
        return rng.choice([1, 2, 3, 2.0, 0.5, -1])
    # Any kind at all under one key.
    choices = [
        lambda: None,
        lambda: rng.randrange(-2, 5),
        lambda: rng.choice([2.0, 0.5, -1.5, 3.0]),
        lambda: rng.choice(NAMES),
        lambda: rng.random() < 0.5,
        lambda: [rng.randrange(3) for _ in range(rng.randrange(3))],
        lambda: [rng.choice(["a", "b"])],
    ]
    return rng.choice(choices)()


def random_props(rng, keys):
    props = {}
    for key in keys:
        if rng.random() < 0.6:
            value = random_value(rng, key)
            if value is not None:
                props[key] = value
    return props


def random_labels(rng):
    roll = rng.random()
    if roll < 0.2:
        return ()
    count = 1 if roll < 0.7 else rng.randrange(2, 4)
    return tuple(sorted(rng.sample(LABELS, count)))


def small_graph(rng):
    types = TYPES[: rng.randrange(1, 4)]
    n = rng.choice([0, 1, 2, 3, 5, 8, 12, 20, 30, 40]) if rng.random() < 0.5 else rng.randrange(41)
    nodes = [(random_labels(rng), random_props(rng, NODE_KEYS)) for _ in range(n)]
    rels = []
    if n:
        # Some graphs dense in few nodes, others sparse with isolated ones.
        m = rng.randrange(min(120, 3 * n + 4) + 1)
        if rng.random() < 0.7:
            m = max(m, min(120, rng.randrange(n, 3 * n + 1)))
        hubs = list(range(n))
        for _ in range(m):
            roll = rng.random()
            s = rng.choice(hubs)
            if roll < 0.08:
                d = s  # self-loop
            elif roll < 0.2 and rels:
                ps, pd, _, _ = rng.choice(rels)
                s, d = (ps, pd) if rng.random() < 0.5 else (pd, ps)  # parallel or reversed
            else:
                d = rng.randrange(n)
            rels.append((s, d, rng.choice(types), random_props(rng, REL_KEYS)))
    return Graph(nodes, rels, types, random_indexes(rng))


def big_graph(rng, nodes=2000, rels=10000):
    types = TYPES[: rng.randrange(1, 4)]
    node_list = [(random_labels(rng), random_props(rng, NODE_KEYS)) for _ in range(nodes)]
    # A skewed degree: a few hubs hold many relationships, as real graphs do.
    hubs = [rng.randrange(nodes) for _ in range(20)]
    rel_list = []
    for _ in range(rels):
        s = rng.choice(hubs) if rng.random() < 0.1 else rng.randrange(nodes)
        d = rng.choice(hubs) if rng.random() < 0.1 else rng.randrange(nodes)
        if rng.random() < 0.01:
            d = s
        rel_list.append((s, d, rng.choice(types), random_props(rng, REL_KEYS)))
    return Graph(node_list, rel_list, types, random_indexes(rng), big=True)


def random_indexes(rng):
    out = []
    if rng.random() < 0.3:
        out.append("CREATE INDEX FOR (n:%s) ON (n.k)" % rng.choice(LABELS))
    if rng.random() < 0.15:
        out.append("CREATE INDEX FOR (n:%s) ON (n.name)" % rng.choice(LABELS))
    return out


def literal(value):
    """`value` as Cypher literal text."""
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, str):
        return "'" + value.replace("\\", "\\\\").replace("'", "\\'") + "'"
    if isinstance(value, list):
        return "[" + ", ".join(literal(v) for v in value) + "]"
    raise TypeError("no literal for %r" % (value,))


def props_text(props):
    if not props:
        return ""
    return " {" + ", ".join("%s: %s" % (k, literal(v)) for k, v in props.items()) + "}"


def create_text(graph):
    """The whole graph as one CREATE statement (None for no nodes)."""
    if not graph.nodes:
        return None
    parts = []
    for i, (labels, props) in enumerate(graph.nodes):
        parts.append("(n%d%s%s)" % (i, "".join(":" + l for l in labels), props_text(props)))
    for s, d, t, props in graph.rels:
        parts.append("(n%d)-[:%s%s]->(n%d)" % (s, t, props_text(props), d))
    return "CREATE " + ", ".join(parts)


def load_message(graph):
    """What a worker needs to build the graph: one CREATE for a small one,
    batches of nodes and relationships for a large one."""
    if graph.big:
        return {
            "op": "load",
            "nodes": [[list(l), json.dumps(p)] for l, p in graph.nodes],
            "rels": [[s, d, t, json.dumps(p)] for s, d, t, p in graph.rels],
            "setup": graph.indexes,
        }
    return {"op": "load", "create": create_text(graph), "setup": graph.indexes}
