"""Random read queries of the kinds users write, for one graph.

`generate(rng, graph, ids)` gives a `Case`: the query text, whether the
rows' order counts, which columns hold collect() lists (compared as
multisets), and, for the shapes the brute-force matcher evaluates (one
MATCH of fixed-length hops, filters, counts), the pattern it needs.
"""

import re

import predicates as P
from graphs import LABELS, NAMES, literal


def tie_breaking(expr):
    """The sort key that orders what `expr` names: entities of one kind tie
    in ORDER BY, so a bare variable is sorted by its id, which a LIMIT
    needs for every executor to keep the same rows."""
    return "id(%s)" % expr if re.fullmatch(r"[A-Za-z_]\w*", expr) else expr


class Node:
    def __init__(self, var, labels=(), props=None):
        self.var, self.labels, self.props = var, tuple(labels), dict(props or {})

    def text(self):
        labels = "".join(":" + l for l in self.labels)
        props = ""
        if self.props:
            props = " {" + ", ".join("%s: %s" % (k, literal(v)) for k, v in self.props.items()) + "}"
        return "(%s%s%s)" % (self.var or "", labels, props)


class Hop:
    def __init__(self, rel_var=None, types=None, direction="->", length=None):
        self.rel_var, self.types, self.direction, self.length = rel_var, types, direction, length

    def text(self):
        inner = self.rel_var or ""
        if self.types:
            inner += ":" + "|".join(self.types)
        if self.length:
            inner += self.length
        body = "[%s]" % inner if inner else ""
        if self.direction == "->":
            return "-%s->" % body
        if self.direction == "<-":
            return "<-%s-" % body
        return "-%s-" % body


class Chain:
    """Nodes and hops alternating: nodes[i] -hops[i]- nodes[i+1]."""

    def __init__(self, nodes, hops):
        self.nodes, self.hops = nodes, hops

    def text(self):
        out = self.nodes[0].text()
        for hop, node in zip(self.hops, self.nodes[1:]):
            out += hop.text() + node.text()
        return out

    def fixed_length(self):
        return all(h.length is None for h in self.hops)


class Case:
    """`key_columns`: grouping keys and DISTINCT columns, where 2 and 2.0 are
    one key and either may be the one shown."""

    def __init__(self, text, ordered=False, collect_columns=(), brute=None, key_columns=()):
        self.text = text
        self.ordered = ordered
        self.collect_columns = tuple(collect_columns)
        self.key_columns = tuple(key_columns)
        self.brute = brute  # (chain, where predicate or None, return form) or None


class Generator:
    def __init__(self, rng, graph, ids):
        self.rng = rng
        self.graph = graph
        self.ids = ids
        self.small = not graph.big
        self.rel_count = 0
        self.anon = 0
        self.varlen_used = False
        self.undirected_used = False
        self.hops_made = 0

    # -- pattern parts ------------------------------------------------
    def labels(self):
        roll = self.rng.random()
        if roll < 0.65:
            return ()
        if roll < 0.95:
            return (self.rng.choice(LABELS),)
        return tuple(self.rng.sample(LABELS, 2))

    def anchor_props(self):
        roll = self.rng.random()
        if roll < 0.08:
            return {"k": self.rng.choice([0, 1, 2, 2.0, 3])}
        if roll < 0.12:
            return {"name": self.rng.choice(NAMES)}
        return {}

    def node(self, var, fresh=True):
        if not fresh:
            return Node(var, self.labels() if self.rng.random() < 0.15 else ())
        return Node(var, self.labels(), self.anchor_props())

    def types(self):
        roll = self.rng.random()
        pool = list(self.graph.types)
        if self.rng.random() < 0.1:
            pool.append("T9")  # a type no relationship has
        if roll < 0.3:
            return None
        if roll < 0.65 or len(pool) == 1:
            return [self.rng.choice(pool)]
        return self.rng.sample(pool, self.rng.randrange(2, len(pool) + 1))

    def length(self, allow):
        if not allow or self.varlen_used or self.rng.random() > 0.15:
            return None
        # On a large graph a variable length only on a query's first hop,
        # so that the whole pattern stays within a few hops.
        if not self.small and self.hops_made > 1:
            return None
        if self.small:
            choices = ["*0..2", "*1..3", "*2..3", "*2", "*1..2"]
            if len(self.graph.rels) <= 15:
                choices.append("*")
        else:
            choices = ["*1..2", "*2"]
        self.varlen_used = True
        return self.rng.choice(choices)

    def hop(self, allow_varlen=True, rel_var=False):
        self.hops_made += 1
        direction = self.rng.choice(["->", "->", "->", "<-", "-", "-"])
        # On a large graph every undirected hop doubles the fan-out: one per
        # query, or the plain pipeline's answer takes minutes.
        if direction == "-" and not self.small:
            if self.undirected_used:
                direction = "->"
            self.undirected_used = True
        length = self.length(allow_varlen)
        if length and (not self.small or length == "*"):
            direction = "->"
        var = None
        if rel_var and length is None and self.rng.random() < 0.4:
            self.rel_count += 1
            var = "r%d" % self.rel_count
        return Hop(var, self.types(), direction, length)

    def chain(self, names, bound=(), allow_varlen=True, rel_vars=True, anonymous=True):
        nodes = []
        for i, name in enumerate(names):
            inner = 0 < i < len(names) - 1
            if anonymous and inner and name not in bound and self.rng.random() < 0.2:
                self.anon += 1
                nodes.append(Node(None, self.labels()))
                continue
            nodes.append(self.node(name, fresh=name not in bound and name not in names[:i]))
        hops = [self.hop(allow_varlen, rel_vars) for _ in range(len(names) - 1)]
        return Chain(nodes, hops)

    # -- WHERE --------------------------------------------------------
    def atom(self, node_vars, rel_vars):
        rng = self.rng
        if rel_vars and rng.random() < 0.12:
            r = rng.choice(rel_vars)
            return P.Cmp(rng.choice([">", "=", "<="]), P.RelProp(r, "w"), rng.choice([1, 2, 2.0]))
        v = rng.choice(node_vars)
        roll = rng.random()
        key = rng.choice(["k", "k", "v", "name", "p"])
        prop = P.Prop(v, key)
        if roll < 0.15:
            return P.IsNull(prop, rng.random() < 0.5)
        if roll < 0.45:
            value = rng.choice([0, 1, 2, 3, 2.0, 0.5, "Ann", True, None]) if key != "name" else rng.choice(NAMES)
            return P.Cmp(rng.choice(["=", "<>", "<", "<=", ">", ">="]), prop, value)
        if roll < 0.55:
            values = [rng.choice([0, 1, 2.0, 3, "Ann", None]) for _ in range(rng.randrange(3))]
            return P.In(prop, values)
        if roll < 0.65:
            return P.StringTest(rng.choice(["STARTS WITH", "CONTAINS", "ENDS WITH"]), P.Prop(v, "name"),
                                rng.choice(["A", "n", "Bo", ""]))
        if roll < 0.75 and self.ids:
            index = rng.randrange(len(self.ids))
            return P.IdIs(v, index, self.ids[index])
        if roll < 0.85:
            return P.HasLabel(v, rng.choice(LABELS))
        if roll < 0.92 and len(node_vars) > 1:
            a, b = rng.sample(node_vars, 2)
            return P.NotSame(a, b)
        return P.Cmp(">=", P.Prop(v, "k"), rng.randrange(4))

    def where(self, node_vars, rel_vars=(), chance=0.5):
        if not node_vars or self.rng.random() > chance:
            return None
        rel_vars = list(rel_vars)
        p = self.atom(node_vars, rel_vars)
        for _ in range(self.rng.choice([0, 0, 0, 1, 1, 2])):
            q = self.atom(node_vars, rel_vars)
            roll = self.rng.random()
            p = P.And(p, q) if roll < 0.5 else P.Or(p, q) if roll < 0.8 else P.And(p, P.Not(q))
        if self.rng.random() < 0.1:
            p = P.Not(p)
        return p

    # -- RETURN -------------------------------------------------------
    def key_expr(self, node_vars, rel_vars):
        rng = self.rng
        if rel_vars and rng.random() < 0.1:
            return "%s.w" % rng.choice(rel_vars)
        v = rng.choice(node_vars)
        return rng.choice(["%s.k", "%s.name", "%s", "id(%s)", "%s.p"]) % v

    def agg_expr(self, node_vars, rel_vars):
        rng = self.rng
        v = rng.choice(node_vars)
        forms = ["count(*)", "count(%s)", "count(%s.p)", "count(DISTINCT %s)", "count(DISTINCT %s.k)",
                 "min(%s.k)", "max(%s.name)", "sum(%s.k)", "avg(%s.k)", "collect(%s.k)",
                 "collect(DISTINCT %s.name)", "min(%s.p)", "count(%s.k)"]
        form = rng.choice(forms)
        if rel_vars and rng.random() < 0.15:
            return rng.choice(["count(%s)", "sum(%s.w)", "count(DISTINCT %s)"]) % rng.choice(rel_vars)
        return form % v if "%s" in form else form

    def aggregate_return(self, node_vars, rel_vars=()):
        rng = self.rng
        rel_vars = list(rel_vars)
        keys = []
        for _ in range(rng.choice([0, 0, 1, 1, 2])):
            k = self.key_expr(node_vars, rel_vars)
            if k not in keys:
                keys.append(k)
        aggs = [self.agg_expr(node_vars, rel_vars) for _ in range(rng.choice([1, 1, 2]))]
        items = keys + ["%s AS c%d" % (a, i) for i, a in enumerate(aggs)]
        collect_cols = [len(keys) + i for i, a in enumerate(aggs) if a.startswith("collect")]
        text = "RETURN " + ", ".join(items)
        ordered = False
        if keys and rng.random() < 0.3:
            order = keys + ["c%d" % i for i, a in enumerate(aggs) if not a.startswith("collect")]
            desc = rng.random() < 0.5
            text += " ORDER BY " + ", ".join(
                tie_breaking(o) + (" DESC" if desc and i == 0 else "") for i, o in enumerate(order))
            text += " LIMIT %d" % rng.randrange(1, 6)
            ordered = True
        return text, ordered, collect_cols, range(len(keys))

    def projection_return(self, node_vars):
        rng = self.rng
        cols = []
        for _ in range(rng.randrange(1, 3)):
            c = rng.choice(["%s.k", "%s.name", "%s", "id(%s)", "%s.v"]) % rng.choice(node_vars)
            if c not in cols:
                cols.append(c)
        distinct = rng.random() < 0.4
        text = "RETURN %s%s" % ("DISTINCT " if distinct else "", ", ".join(cols))
        ordered = False
        if rng.random() < 0.4:
            text += " ORDER BY " + ", ".join(tie_breaking(c) for c in cols) + \
                " LIMIT %d" % rng.randrange(1, 8)
            ordered = True
        return text, ordered, range(len(cols)) if distinct else ()

    # -- shapes -------------------------------------------------------
    def names(self, count, start=0):
        return ["abcdefgh"[i] for i in range(start, start + count)]

    def vars_of(self, chains):
        nodes, rels = [], []
        for c in chains:
            for n in c.nodes:
                if n.var and n.var not in nodes:
                    nodes.append(n.var)
            for h in c.hops:
                if h.rel_var:
                    rels.append(h.rel_var)
        return nodes, rels

    def counted_chain(self):
        """One MATCH of 1-3 hops and a count: the brute-force shape when the
        hops have fixed lengths."""
        hops = self.rng.choice([1, 1, 2, 2, 3]) if self.small else self.rng.choice([1, 1, 2])
        chain = self.chain(self.names(hops + 1))
        nodes, rels = self.vars_of([chain])
        where = self.where(nodes, rels)
        text = "MATCH " + chain.text() + (" WHERE " + where.text() if where else "")
        roll = self.rng.random()
        last = chain.nodes[-1].var
        first = chain.nodes[0].var
        if roll < 0.35:
            return Case(text + " RETURN count(*) AS c", brute=self.brute(chain, where, ("count",)))
        if roll < 0.45 and last:
            return Case(text + " RETURN count(DISTINCT %s) AS c" % last,
                        brute=self.brute(chain, where, ("distinct", last)))
        if roll < 0.55 and first:
            return Case(text + " RETURN id(%s) AS g, count(*) AS c" % first,
                        brute=self.brute(chain, where, ("group", first)))
        ret, ordered, collect_cols, keys = self.aggregate_return(nodes, rels)
        return Case(text + " " + ret, ordered, collect_cols, key_columns=keys)

    def brute(self, chain, where, form):
        if not self.small or not chain.fixed_length():
            return None
        return (chain, where, form)

    def cycle(self):
        size = self.rng.choice([2, 3, 3, 4])
        names = self.names(size) + ["a"]
        chain = self.chain(names, rel_vars=False, allow_varlen=False, anonymous=False)
        # Cycles as users write them: mostly directed, one type.
        if self.rng.random() < 0.6 or not self.small:
            t = self.types()
            for h in chain.hops:
                h.direction, h.types = "->", t
        nodes, _ = self.vars_of([chain])
        where = self.where(nodes, chance=0.3)
        text = "MATCH " + chain.text() + (" WHERE " + where.text() if where else "")
        return Case(text + " RETURN count(*) AS c", brute=self.brute(chain, where, ("count",)))

    def degree(self):
        rng = self.rng
        a = Node("a", self.labels())
        b = Node("b", self.labels())
        hop = Hop(None, self.types(), rng.choice(["->", "<-", "-"]), None)
        chain = Chain([a, b], [hop])
        where = self.where(["b"] if rng.random() < 0.7 else ["a", "b"], chance=0.4)
        counted = rng.choice(["count(b)", "count(*)", "count(b.p)", "count(DISTINCT b)"])
        key = rng.choice(["a", "a.name", "id(a)", "a.k"])
        text = "MATCH %s%s RETURN %s AS g, %s AS d" % (chain.text(), " WHERE " + where.text() if where else "",
                                                      key, counted)
        if rng.random() < 0.5:
            text += " ORDER BY d %s, g LIMIT %d" % (rng.choice(["DESC", "ASC", ""]), rng.randrange(1, 6))
            return Case(text, ordered=True, key_columns=[0])
        return Case(text, key_columns=[0])

    def optional(self):
        rng = self.rng
        first = self.chain(self.names(rng.choice([1, 1, 2])))
        nodes, rels = self.vars_of([first])
        where = self.where(nodes, rels, chance=0.4)
        start = rng.choice(nodes)
        more = rng.choice([1, 1, 2])
        names = [start] + self.names(more, start=4)
        # Sometimes the optional part closes back on a bound node.
        if more == 2 and rng.random() < 0.3:
            names[-1] = start
        second = self.chain(names, bound=nodes)
        text = "MATCH %s%s OPTIONAL MATCH %s" % (first.text(), " WHERE " + where.text() if where else "",
                                                second.text())
        all_nodes, all_rels = self.vars_of([first, second])
        new_nodes = [v for v in all_nodes if v not in nodes]
        w2 = self.where(new_nodes, chance=0.3)
        if w2:
            text += " WHERE " + w2.text()
        ret, ordered, collect_cols, keys = self.aggregate_return(all_nodes, all_rels)
        return Case(text + " " + ret, ordered, collect_cols, key_columns=keys)

    def multi(self):
        rng = self.rng
        first = self.chain(self.names(rng.choice([1, 2])))
        nodes, _ = self.vars_of([first])
        shared = rng.choice(nodes)
        more = rng.choice([1, 2]) if self.small else 1
        second = self.chain([shared] + self.names(more, start=4), bound=nodes)
        if not self.small and rng.random() < 0.5:
            second.nodes[-1].props = second.nodes[-1].props or {"k": rng.randrange(4)}
        joiner = ", " if rng.random() < 0.5 else " MATCH "
        all_nodes, all_rels = self.vars_of([first, second])
        where = self.where(all_nodes, all_rels, chance=0.5)
        text = "MATCH %s%s%s%s" % (first.text(), joiner, second.text(), " WHERE " + where.text() if where else "")
        ret, ordered, collect_cols, keys = self.aggregate_return(all_nodes, all_rels)
        return Case(text + " " + ret, ordered, collect_cols, key_columns=keys)

    def with_where(self):
        rng = self.rng
        chain = self.chain(self.names(rng.choice([1, 2])))
        nodes, rels = self.vars_of([chain])
        v = rng.choice(nodes)
        text = "MATCH " + chain.text()
        if rng.random() < 0.5:
            text += " WITH %s, count(*) AS n WHERE n > %d RETURN %s.k AS k, n" % (v, rng.randrange(3), v)
            return Case(text)
        where = self.where(nodes, chance=1.0)
        text += " WITH %s%s" % (", ".join(nodes), " WHERE " + where.text() if where else "")
        second = self.chain([v] + self.names(1, start=5), bound=nodes)
        text += " MATCH " + second.text()
        all_nodes, all_rels = self.vars_of([chain, second])
        ret, ordered, collect_cols, keys = self.aggregate_return(all_nodes, [r for r in all_rels if r not in rels])
        return Case(text + " " + ret, ordered, collect_cols, key_columns=keys)

    def distinct_ends(self):
        rng = self.rng
        chain = self.chain(self.names(rng.choice([1, 2, 3]) if self.small else rng.choice([1, 2])))
        nodes, rels = self.vars_of([chain])
        where = self.where(nodes, rels, chance=0.4)
        text = "MATCH " + chain.text() + (" WHERE " + where.text() if where else "")
        ret, ordered, keys = self.projection_return(nodes)
        return Case(text + " " + ret, ordered, key_columns=keys)

    def projection(self):
        rng = self.rng
        chain = self.chain(self.names(rng.choice([1, 2, 3])))
        nodes, rels = self.vars_of([chain])
        where = self.where(nodes, rels, chance=0.6)
        text = "MATCH " + chain.text() + (" WHERE " + where.text() if where else "")
        ret, ordered, keys = self.projection_return(nodes)
        if not self.small and not ordered:
            ret = "RETURN count(*) AS c"
        return Case(text + " " + ret, ordered, key_columns=keys)


SHAPES = [
    ("counted_chain", 6),
    ("cycle", 2),
    ("degree", 3),
    ("optional", 3),
    ("multi", 2),
    ("with_where", 2),
    ("distinct_ends", 2),
    ("projection", 2),
]


def generate(rng, graph, ids):
    gen = Generator(rng, graph, ids)
    total = sum(w for _, w in SHAPES)
    roll = rng.random() * total
    for name, weight in SHAPES:
        roll -= weight
        if roll < 0:
            return getattr(gen, name)()
    return gen.counted_chain()
