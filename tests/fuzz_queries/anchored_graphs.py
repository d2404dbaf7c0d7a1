"""Graphs for the anchored-pattern cases: the fuzzer's large kind (hubs
holding many relationships, labels L0-L3 on random subsets, types T0-T2,
weights w on relationships) with a unique integer k on every node, so that
{k: n} picks one node as users pick one by its key, and a small integer v.
"""

import graphs


def anchored_graph(rng, nodes=2000, rels=10000, types=("T0", "T1", "T2")):
    g = graphs.big_graph(rng, nodes, rels)
    keys = list(range(nodes))
    rng.shuffle(keys)
    g.nodes = [(labels, dict(props, k=keys[i], v=rng.randrange(6))) for i, (labels, props) in enumerate(g.nodes)]
    g.types = list(types)
    g.rels = [(s, d, rng.choice(g.types), p) for s, d, _, p in g.rels]
    g.indexes = []
    return g


def self_loop_graph(loops=40):
    """Three nodes, the first holding `loops` self-loops: walks from it
    multiply with every hop, walks that must end elsewhere end at once."""
    nodes = [(("L0", "L1"), {"k": 0, "v": 0}), (("L1",), {"k": 1, "v": 1}), (("L2",), {"k": 2, "v": 0})]
    rels = [(0, 0, "T0", {}) for _ in range(loops)] + [(0, 1, "T0", {}), (1, 2, "T0", {})]
    return graphs.Graph(nodes, rels, ["T0"], big=True)
