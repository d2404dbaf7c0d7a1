"""The write-then-read family of the query fuzzer: statements that write
(CREATE nodes and relationships, SET and REMOVE properties and labels,
DELETE and DETACH DELETE), once or twice, and then read in the same
statement (WITH, then MATCH, OPTIONAL MATCH, a pattern comprehension, a
variable-length walk, a count or a degree table). Each statement runs on a
fresh copy of its graph in every executor setting, sometimes after the
property columns and the adjacency snapshot were built, and its answer,
and the graph's size after the commit, are checked against a model of the
graph the fuzzer keeps itself: the write applied to the model in Python,
the read answered by brute force over it (brute.py).

  python tests/fuzz_queries/write_reads.py --seeds 1-50       fixed seeds
  python tests/fuzz_queries/write_reads.py --seconds 900      fresh seeds
  python tests/fuzz_queries/write_reads.py --seed 7 --statement 3

A seed names one graph (every MEDIUM_EVERY-th a medium one of a few hundred
nodes, past the sizes where expansions switch how they read) and its
statements; statement i of a seed is the same text on every run. A failure
is printed with its seed, the graph with as few relationships as still
fail, the statement, what each setting answered, the model's answer and
the plans.
"""

import collections
import json
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import brute  # noqa: E402
import compare  # noqa: E402
import fuzz  # noqa: E402
import graphs  # noqa: E402
import predicates as P  # noqa: E402
import queries  # noqa: E402
from graphs import LABELS, NAMES, TYPES, literal  # noqa: E402

MEDIUM_EVERY = 10
# Values the writes store: the markers are in no generated graph, so a read
# that seeks them finds exactly what the statement wrote.
MARKERS = [7, 8, 7.0]
WRITTEN_VALUES = MARKERS + [2, 2.0, "Ann", True, [1, 2], None]
AFTER_COMMIT = ["MATCH (n) RETURN count(n) AS n", "MATCH ()-[r]->() RETURN count(r) AS r"]


# -- the model -----------------------------------------------------------

class Model:
    """The graph as the statement leaves it: nodes and relationships are
    never removed from the lists, only marked dead, so the indices the
    statement's parts hold stay valid."""

    def __init__(self, graph, ids):
        self.nodes = [[set(labels), dict(props)] for labels, props in graph.nodes]
        self.ids = list(ids)  # None for a node the statement created
        self.node_alive = [True] * len(self.nodes)
        self.rels = [[s, d, t, dict(p)] for s, d, t, p in graph.rels]
        self.rel_alive = [True] * len(self.rels)
        self.types = list(graph.types)

    def live_nodes(self):
        return [i for i, alive in enumerate(self.node_alive) if alive]

    def by_id(self, node_ids):
        """The live nodes with these engine ids, in ascending id order."""
        wanted = set(node_ids)
        found = [i for i in self.live_nodes() if self.ids[i] in wanted]
        return sorted(found, key=lambda i: self.ids[i])

    def fitting(self, labels, props):
        out = []
        for i in self.live_nodes():
            node_labels, node_props = self.nodes[i]
            if any(l not in node_labels for l in labels):
                continue
            if all(P.equals(node_props.get(k), v) is True for k, v in props.items()):
                out.append(i)
        return out

    def create_node(self, labels, props):
        self.nodes.append([set(labels), {k: v for k, v in props.items() if v is not None}])
        self.ids.append(None)
        self.node_alive.append(True)
        return len(self.nodes) - 1

    def create_rel(self, s, d, t, props):
        self.rels.append([s, d, t, {k: v for k, v in props.items() if v is not None}])
        self.rel_alive.append(True)
        if t not in self.types:
            self.types.append(t)

    def rels_from(self, a, t, b=None):
        return [i for i, (s, d, typ, _) in enumerate(self.rels)
                if self.rel_alive[i] and s == a and (t is None or typ == t) and (b is None or d == b)]

    def detach_delete(self, a):
        self.node_alive[a] = False
        for i, (s, d, _, _) in enumerate(self.rels):
            if s == a or d == a:
                self.rel_alive[i] = False

    def live_graph(self):
        """The live part as a `graphs.Graph`, the engine ids of its nodes
        (None for created ones) and the map from model to graph index."""
        index = {}
        nodes, ids = [], []
        for i in self.live_nodes():
            index[i] = len(nodes)
            labels, props = self.nodes[i]
            nodes.append((tuple(sorted(labels)), dict(props)))
            ids.append(self.ids[i])
        rels = [(index[s], index[d], t, dict(p)) for i, (s, d, t, p) in enumerate(self.rels)
                if self.rel_alive[i]]
        return graphs.Graph(nodes, rels, self.types), ids, index


def set_property(props, key, value):
    if value is None:
        props.pop(key, None)
    else:
        props[key] = value


# -- the statements ------------------------------------------------------

class Write:
    """One write part: its text, the rows it leaves (model indices of the
    carried variable, with repeats) and what it did."""

    def __init__(self, text, rows=(), carried=None, created_nodes=False, deletes_carried=False):
        self.text = text
        self.rows = list(rows)
        self.carried = carried  # the variable a WITH may carry on, or None
        self.created_nodes = created_nodes
        self.deletes_carried = deletes_carried


class WriteGenerator:
    def __init__(self, rng, model, loaded):
        self.rng = rng
        self.model = model
        self.loaded = loaded  # the indices of the nodes the graph was loaded with

    def value(self):
        return self.rng.choice(WRITTEN_VALUES)

    def props(self):
        out = {}
        if self.rng.random() < 0.8:
            out["k"] = self.rng.choice(MARKERS + [1, 2.0])
        if self.rng.random() < 0.3:
            out["name"] = self.rng.choice(NAMES)
        return out

    def labels(self):
        roll = self.rng.random()
        if roll < 0.2:
            return ()
        return tuple(sorted(self.rng.sample(LABELS, 1 if roll < 0.8 else 2)))

    def rel_type(self):
        return self.rng.choice(self.model.types + [TYPES[-1]] if self.model.types else TYPES)

    def pattern_text(self, var, labels, props):
        return queries.Node(var, labels, props).text()

    def anchors(self, var="a"):
        """A MATCH binding `var`: by ids, or by a label and a property map
        (which the planner may answer with a seek). Its text and rows."""
        rng = self.rng
        if self.loaded and rng.random() < 0.6:
            chosen = rng.sample(self.loaded, min(len(self.loaded), rng.choice([1, 1, 2, 3])))
            node_ids = [self.model.ids[i] for i in chosen]
            return ("MATCH (%s) WHERE id(%s) IN %s" % (var, var, literal(node_ids)),
                    self.model.by_id(node_ids))
        labels = (rng.choice(LABELS),) if rng.random() < 0.8 else ()
        props = {"k": rng.choice([0, 1, 2, 2.0, 3] + MARKERS)} if rng.random() < 0.7 else {}
        return "MATCH " + self.pattern_text(var, labels, props), self.model.fitting(labels, props)

    def create_nodes(self):
        m = self.model
        parts, made = [], []
        for i in range(self.rng.choice([1, 1, 2])):
            labels, props = self.labels(), self.props()
            parts.append(self.pattern_text("n%d" % i if i else "n", labels, props))
            made.append(m.create_node(labels, props))
        return Write("CREATE " + ", ".join(parts), [made[0]], "n", created_nodes=True)

    def create_path(self):
        m = self.model
        l1, p1, l2, p2, t = self.labels(), self.props(), self.labels(), self.props(), self.rel_type()
        n = m.create_node(l1, p1)
        x = m.create_node(l2, p2)
        m.create_rel(n, x, t, {})
        text = "CREATE %s-[:%s]->%s" % (self.pattern_text("n", l1, p1), t, self.pattern_text("x", l2, p2))
        return Write(text, [n], "n", created_nodes=True)

    def create_rel_to_new(self):
        m = self.model
        match, rows = self.anchors()
        t, labels, props = self.rel_type(), self.labels(), self.props()
        w = self.rng.choice([None, 1, 2, 7])
        incoming = self.rng.random() < 0.3
        rel = "[:%s%s]" % (t, "" if w is None else " {w: %s}" % literal(w))
        target = self.pattern_text("n", labels, props)
        text = "%s CREATE (a)%s%s%s" % (match, "<-" if incoming else "-", rel, ("-" if incoming else "->") + target)
        news = []
        for a in rows:
            n = m.create_node(labels, props)
            news.append(n)
            if incoming:
                m.create_rel(n, a, t, {"w": w})
            else:
                m.create_rel(a, n, t, {"w": w})
        if self.rng.random() < 0.3:
            return Write(text, news, "n", created_nodes=True)
        return Write(text, rows, "a", created_nodes=True)

    def create_rel_between(self):
        m = self.model
        if not self.loaded:
            return self.create_nodes()
        i, j = self.rng.choice(self.loaded), self.rng.choice(self.loaded)
        t = self.rel_type()
        if i == j:
            text = "MATCH (a) WHERE id(a) = %d CREATE (a)-[:%s]->(a)" % (m.ids[i], t)
            rows = m.by_id([m.ids[i]])
            for a in rows:
                m.create_rel(a, a, t, {})
            return Write(text, rows, "a")
        text = "MATCH (a), (b) WHERE id(a) = %d AND id(b) = %d CREATE (a)-[:%s]->(b)" % (m.ids[i], m.ids[j], t)
        rows = []
        if m.node_alive[i] and m.node_alive[j]:
            rows = [i]
            m.create_rel(i, j, t, {})
        return Write(text, rows, "a")

    def set_properties(self):
        m = self.model
        match, rows = self.anchors()
        items = [("k", self.value())]
        if self.rng.random() < 0.3:
            items.append(("name", self.rng.choice(NAMES + [None])))
        text = "%s SET %s" % (match, ", ".join("a.%s = %s" % (k, literal(v)) for k, v in items))
        for a in rows:
            for k, v in items:
                set_property(m.nodes[a][1], k, v)
        return Write(text, rows, "a")

    def remove_property(self):
        m = self.model
        match, rows = self.anchors()
        key = self.rng.choice(["k", "k", "name"])
        for a in rows:
            m.nodes[a][1].pop(key, None)
        return Write("%s REMOVE a.%s" % (match, key), rows, "a")

    def set_labels(self):
        m = self.model
        match, rows = self.anchors()
        labels = self.rng.sample(LABELS, self.rng.choice([1, 1, 2]))
        for a in rows:
            m.nodes[a][0].update(labels)
        return Write("%s SET a%s" % (match, "".join(":" + l for l in labels)), rows, "a")

    def remove_label(self):
        m = self.model
        match, rows = self.anchors()
        label = self.rng.choice(LABELS)
        for a in rows:
            m.nodes[a][0].discard(label)
        return Write("%s REMOVE a:%s" % (match, label), rows, "a")

    def matched_rels(self):
        """A MATCH of the relationships r out of one loaded node (of one
        type, or to one other node): its text and the relationships."""
        m = self.model
        a = self.rng.choice(self.loaded)
        t = self.rng.choice(m.types) if m.types and self.rng.random() < 0.6 else None
        b = None
        if self.rng.random() < 0.3:
            b = self.rng.choice(self.loaded)
        text = "MATCH (a)-[r%s]->(b) WHERE id(a) = %d" % (":" + t if t else "", m.ids[a])
        if b is not None:
            text += " AND id(b) = %d" % m.ids[b]
        rels = m.rels_from(a, t, b) if m.node_alive[a] else []
        return text, [m.rels[r][0] for r in rels], rels

    def set_rel_property(self):
        if not self.loaded:
            return self.create_nodes()
        m = self.model
        match, rows, rels = self.matched_rels()
        value = self.rng.choice([1, 2, 7, None])
        for r in rels:
            set_property(m.rels[r][3], "w", value)
        return Write("%s SET r.w = %s" % (match, literal(value)), rows, "a")

    def delete_rels(self):
        if not self.loaded:
            return self.create_nodes()
        m = self.model
        match, rows, rels = self.matched_rels()
        for r in rels:
            m.rel_alive[r] = False
        return Write("%s DELETE r" % match, rows, "a")

    def detach_delete(self):
        m = self.model
        match, rows = self.anchors()
        for a in rows:
            m.detach_delete(a)
        return Write("%s DETACH DELETE a" % match, rows, "a", deletes_carried=True)

    KINDS = [("create_nodes", 2), ("create_path", 1), ("create_rel_to_new", 3), ("create_rel_between", 2),
             ("set_properties", 3), ("remove_property", 1), ("set_labels", 2), ("remove_label", 1),
             ("set_rel_property", 1), ("delete_rels", 2), ("detach_delete", 2)]

    def write(self):
        total = sum(w for _, w in self.KINDS)
        roll = self.rng.random() * total
        for name, weight in self.KINDS:
            roll -= weight
            if roll < 0:
                return getattr(self, name)()
        return self.create_nodes()


class ReadGenerator(queries.Generator):
    """The read generator of the fuzzer over the model's graph, leaning to
    what the writes wrote, and never naming a created node by its id,
    which the model does not know."""

    def anchor_props(self):
        roll = self.rng.random()
        if roll < 0.25:
            return {"k": self.rng.choice(MARKERS + [1, 2, 2.0])}
        return super().anchor_props()

    def atom(self, node_vars, rel_vars):
        for _ in range(20):
            p = super().atom(node_vars, rel_vars)
            if isinstance(p, P.IdIs) and p.node_id is None:
                continue
            if isinstance(p, P.Cmp) and isinstance(p.prop, P.Prop) and self.rng.random() < 0.3:
                p.value_ = self.rng.choice(MARKERS)
            return p
        return P.HasLabel(self.rng.choice(node_vars), self.rng.choice(LABELS))


class Statement:
    def __init__(self, text, expected, after):
        self.text = text
        self.expected = expected  # the records the model says it returns
        self.after = after  # the records of AFTER_COMMIT


def trail_count(graph, start, hop, low, high, last_labels):
    """The trails (no relationship twice) of `low`..`high` hops of `hop`'s
    types and direction from `start` whose end carries `last_labels`."""
    total = 0

    def walk(at, used, depth):
        nonlocal total
        if depth >= low and all(l in graph.nodes[at][0] for l in last_labels):
            total += 1
        if depth == high:
            return
        for rel, far in brute.steps(graph, hop, at):
            if rel not in used:
                used.add(rel)
                walk(far, used, depth + 1)
                used.discard(rel)

    walk(start, set(), 0)
    return total


def structurally_equal(a, b):
    """Same JSON kind and content: 2 is not 2.0, and null is null."""
    return json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True)


def matches_in_comprehension(graph, chain, where):
    """brute.matches as a pattern comprehension matches: there a node's
    property map compares structurally, a missing property as null, where
    a relationship's (and MATCH's) compares with `=`."""
    plain = queries.Chain([queries.Node(n.var, n.labels) for n in chain.nodes], chain.hops)
    found = brute.matches(graph, plain, where)
    return [(nodes, rels) for nodes, rels in found
            if all(structurally_equal(graph.nodes[nodes[n.var]][1].get(key), value)
                   for n in chain.nodes if n.var for key, value in n.props.items())]


class StatementGenerator:
    def __init__(self, rng, graph, ids):
        self.rng = rng
        self.graph = graph
        self.ids = ids

    def statement(self):
        """A statement and the model's answer; None when the read drawn is
        one the model cannot answer (it is drawn again)."""
        rng = self.rng
        model = Model(self.graph, self.ids)
        writes = WriteGenerator(rng, model, list(range(len(self.graph.nodes))))
        parts = []
        last = None
        for i in range(rng.choice([1, 1, 1, 2])):
            if parts:
                parts.append("WITH count(*) AS w%d" % i)
            last = writes.write()
            parts.append(last.text)
        live, live_ids, index = model.live_graph()
        reader = ReadGenerator(rng, live, live_ids)
        created = any(i is None for i in live_ids)
        anchored = last.carried and not last.deletes_carried and rng.random() < 0.6
        if anchored:
            rows = [index[r] for r in last.rows if r in index]
            read, expected = self.anchored_read(reader, live, last.carried, rows)
        else:
            read, expected = self.free_read(reader, live, live_ids, created)
        if expected is None:
            return None
        after = [[len(live.nodes)], [len(live.rels)]]
        return Statement(" ".join(parts) + " " + read, expected, after)

    # A read of its own, after `WITH count(*)`: one row whatever the write
    # left.
    def free_read(self, reader, live, live_ids, created):
        rng = self.rng
        prefix = "WITH count(*) AS w "
        if rng.random() < 0.2:
            return self.degree_table(reader, live, prefix)
        hops = rng.choice([0, 1, 1, 2, 2, 3])
        names = reader.names(hops + 1)
        if hops >= 2 and rng.random() < 0.25:
            names[-1] = names[0]  # a cycle: a triangle or a loop back
        chain = reader.chain(names, allow_varlen=False, anonymous=hops > 1)
        if names[-1] == names[0]:
            chain.nodes[-1] = queries.Node(names[0])
        nodes, rels = reader.vars_of([chain])
        where = reader.where(nodes, rels, chance=0.5)
        text = prefix + "MATCH " + chain.text() + (" WHERE " + where.text() if where else "")
        last_var = chain.nodes[-1].var
        try:
            found = brute.matches(live, chain, where)
        except P.Unsupported:
            return None, None
        roll = rng.random()
        if roll < 0.4 or not last_var:
            return text + " RETURN count(*) AS c", [[len(found)]]
        if roll < 0.55:
            return (text + " RETURN count(DISTINCT %s) AS c" % last_var,
                    [[len({nodes_[last_var] for nodes_, _ in found})]])
        if roll < 0.7 and not created:
            first = chain.nodes[0].var
            counts = collections.Counter(live_ids[nodes_[first]] for nodes_, _ in found)
            return text + " RETURN id(%s) AS g, count(*) AS c" % first, [[g, c] for g, c in counts.items()]
        return (text + " RETURN %s.k AS k" % last_var,
                [[live.nodes[nodes_[last_var]][1].get("k")] for nodes_, _ in found])

    def degree_table(self, reader, live, prefix):
        """How many nodes of a label have each degree over one hop: the
        counting and degree fast paths' shape, with no node named."""
        rng = self.rng
        label = rng.choice(LABELS)
        hop = queries.Hop("r", reader.types(), rng.choice(["->", "<-", "-"]))
        text = prefix + "MATCH (p:%s) OPTIONAL MATCH (p)%s() WITH p, count(r) AS d RETURN d, count(*) AS n" % (
            label, hop.text())
        table = collections.Counter()
        for i, (labels, _) in enumerate(live.nodes):
            if label in labels:
                table[len(brute.steps(live, hop, i))] += 1
        return text, [[d, n] for d, n in table.items()]

    # A read from the rows the last write left, carried by WITH.
    def anchored_read(self, reader, live, var, rows):
        rng = self.rng
        distinct = rng.random() < 0.3
        prefix = "WITH %s%s AS a " % ("DISTINCT " if distinct else "", var)
        if distinct:
            rows = sorted(set(rows))
        roll = rng.random()
        if roll < 0.15:
            return self.variable_length(reader, live, rows, prefix)
        if roll < 0.25:
            return prefix + "RETURN a.k AS k", [[live.nodes[a][1].get("k")] for a in rows]
        hops = rng.choice([1, 1, 2])
        names = ["a"] + reader.names(hops, start=1)
        chain = reader.chain(names, bound=["a"], allow_varlen=False)
        nodes, rels = reader.vars_of([chain])
        where = reader.where(nodes, rels, chance=0.4)
        where_text = " WHERE " + where.text() if where else ""
        comprehension = rng.random() >= 0.65
        try:
            found = matches_in_comprehension(live, chain, where) if comprehension else brute.matches(
                live, chain, where)
        except P.Unsupported:
            return None, None
        per_start = collections.Counter(nodes_["a"] for nodes_, _ in found)
        total = sum(per_start[a] for a in rows)
        last_var = chain.nodes[-1].var
        if comprehension:
            return (prefix + "RETURN sum(size([%s%s | %s])) AS c" % (chain.text(), where_text, last_var),
                    [[total]])
        if rng.random() < 0.5:
            return prefix + "MATCH " + chain.text() + where_text + " RETURN count(*) AS c", [[total]]
        return (prefix + "OPTIONAL MATCH " + chain.text() + where_text + " RETURN count(%s) AS c" % last_var,
                [[total]])

    def variable_length(self, reader, live, rows, prefix):
        rng = self.rng
        low, high = rng.choice([(1, 2), (0, 2), (2, 3), (1, 3), (2, 2)])
        length = "*%d..%d" % (low, high) if low != high else "*%d" % low
        hop = queries.Hop(None, reader.types(), rng.choice(["->", "->", "<-", "-"]), length)
        labels = reader.labels()
        target = queries.Node("x", labels)
        text = prefix + "MATCH (a)%s%s RETURN count(*) AS c" % (hop.text(), target.text())
        return text, [[sum(trail_count(live, a, hop, low, high, labels) for a in rows)]]


def statement_for(seed, index, graph, ids):
    rng = random.Random("write-reads:%d:%d" % (seed, index))
    for _ in range(50):
        s = StatementGenerator(rng, graph, ids).statement()
        if s is not None:
            return s
    return None


# -- running -------------------------------------------------------------

class Worker(fuzz.Worker):
    SCRIPT = "write_worker.py"


class Pool:
    """One worker per executor setting; every request a fresh copy."""

    def __init__(self, memory_mb=2048):
        self.memory_mb = memory_mb
        self.workers = [Worker(name, switches, memory_mb) for name, switches in fuzz.MODES]

    def ask_all(self, request, timeout):
        for w in self.workers:
            w.send(request)
        deadline = time.monotonic() + timeout if timeout else None
        answers = [w.receive(deadline) for w in self.workers]
        for i, w in enumerate(self.workers):
            if not w.alive():
                name, switches = fuzz.MODES[i]
                self.workers[i] = Worker(name, switches, self.memory_mb)
        return answers

    def close(self):
        for w in self.workers:
            w.stop()


def graph_for(seed):
    rng = random.Random("write-reads graph:%d" % seed)
    if seed % MEDIUM_EVERY == MEDIUM_EVERY - 1:
        return medium_graph(rng)
    return graphs.small_graph(rng)


def medium_graph(rng):
    """A few hundred nodes: more sources in one batch than an expansion
    reads from storage one by one, more rows than one batch."""
    n = rng.randrange(120, 300)
    types = TYPES[: rng.randrange(1, 4)]
    nodes = [(graphs.random_labels(rng), graphs.random_props(rng, graphs.NODE_KEYS)) for _ in range(n)]
    rels = [(rng.randrange(n), rng.randrange(n), rng.choice(types), graphs.random_props(rng, graphs.REL_KEYS))
            for _ in range(rng.randrange(n, 3 * n))]
    return graphs.Graph(nodes, rels, types, graphs.random_indexes(rng))


def request(graph, text, warm, op="run"):
    out = {"op": op, "create": graphs.create_text(graph), "setup": graph.indexes, "warm": warm, "text": text}
    if op == "run":
        out["then"] = AFTER_COMMIT
    return out


STATS = collections.Counter()


def judge(statement, answers):
    """None when every setting answered as the model says, else why not."""
    lines = []
    for (name, _), a in zip(fuzz.MODES, answers):
        if "result" not in a:
            lines.append("%s: %s" % (name, fuzz.summary(a)))
            continue
        got = compare.records_of(a["result"], ())
        diff = compare.differ_records(got, statement.expected, False)
        if diff:
            lines.append("%s against the model: %s\n    engine: %s" % (name, diff, compare.short(got, 600)))
        after = [r["records"][0]["values"] for r in a["then"]]
        if after != statement.after:
            lines.append("%s after the commit: %s nodes and relationships, the model %s" % (
                name, after, statement.after))
    if not lines:
        return None
    lines.append("model: %s" % compare.short(statement.expected, 600))
    return "\n  ".join(lines)


def check(pool, graph, statement, warm, timeout):
    answers = pool.ask_all(request(graph, statement.text, warm), timeout)
    if all("timeout" in a for a in answers):
        sys.stderr.write("every way past the time bound (not a failure): %s\n" % statement.text)
        return None
    rows = answers[-1].get("result", {}).get("records")
    STATS["rows" if rows and rows != [{"values": [0]}] else "nothing"] += 1
    return judge(statement, answers)


def shrink(pool, graph, statement_of, warm, timeout, budget_seconds):
    """The graph with relationships removed while the statement, drawn again
    for the smaller graph, still fails. Nodes stay: the statement names
    them by id."""
    stop = time.monotonic() + budget_seconds
    chunk = max(1, len(graph.rels) // 2)
    while chunk >= 1 and time.monotonic() < stop:
        start = 0
        while start < len(graph.rels) and time.monotonic() < stop:
            trial = graph.without_rels(set(range(start, start + chunk)))
            s = statement_of(trial)
            if s is not None and check(pool, trial, s, warm, timeout) is not None:
                graph = trial
            else:
                start += chunk
        chunk //= 2
    return graph


def node_ids(pool, graph, timeout):
    """The ids a fresh copy gives the graph's nodes, in creation order."""
    answers = pool.ask_all(request(graph, "MATCH (n) RETURN id(n) ORDER BY id(n)", False), timeout)
    ids = [[r["values"][0] for r in a["result"]["records"]] if "result" in a else a for a in answers]
    if any(i != ids[0] for i in ids) or not isinstance(ids[0], list):
        raise RuntimeError("the settings' copies gave the nodes different ids: %s" % ids)
    return ids[0]


def run_seed(pool, seed, count, timeout, only=None, shrink_seconds=60):
    """The failures of the seed's statements (all, or statement `only`)."""
    graph = graph_for(seed)
    ids = node_ids(pool, graph, timeout)
    failures = []
    for index in range(count) if only is None else [only]:
        statement = statement_for(seed, index, graph, ids)
        if statement is None:
            continue
        warm = random.Random("warm:%d:%d" % (seed, index)).random() < 0.5
        failure = check(pool, graph, statement, warm, timeout)
        if failure is None:
            continue
        # The statement keeps its text; the model's answer is taken again on
        # the smaller graph, from the same draw.
        def statement_of(g, index=index):
            s = statement_for(seed, index, g, ids)
            return s if s is not None and s.text == statement.text else None

        small = graph
        if "past the time bound" not in failure:
            small = shrink(pool, graph, statement_of, warm, timeout, shrink_seconds)
            again = statement_of(small)
            if again is not None:
                failure = check(pool, small, again, warm, timeout) or failure
        plans = pool.ask_all(request(small, statement.text, warm, op="explain"), timeout)
        failures.append(report(seed, index, small, statement, warm, failure, plans))
    return failures


def report(seed, index, graph, statement, warm, failure, plans):
    lines = ["write-then-read seed %d statement %d: %s" % (seed, index, failure)]
    lines.append("graph (%d nodes, %d relationships)%s:" % (
        len(graph.nodes), len(graph.rels), ", caches built first" if warm else ""))
    create = graphs.create_text(graph) or "(no nodes)"
    if len(graph.nodes) > fuzz.PRINTED_NODES:
        create = "(too large to print: the graph of seed %d)" % seed
    lines.append("  " + create)
    lines.extend("  " + s for s in graph.indexes)
    lines.append("statement:")
    lines.append("  " + statement.text)
    lines.extend(fuzz.plan_lines(plans))
    lines.append("again: python tests/fuzz_queries/write_reads.py --seed %d --statement %d" % (seed, index))
    return "\n".join(lines)


def main(argv=None):
    parser = fuzz.seed_arguments(__doc__, "statement", "statements", 20)
    args = parser.parse_args(argv)

    pool = Pool(args.memory_mb)
    return fuzz.run_seeds(args, pool, STATS, "statements", lambda seed, only=None: run_seed(
        pool, seed, args.statements, args.timeout, only), args.statement)


if __name__ == "__main__":
    sys.exit(main())
