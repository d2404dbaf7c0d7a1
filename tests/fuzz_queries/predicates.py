"""WHERE predicates of generated queries: each one prints as Cypher and,
for the brute-force matcher, evaluates under Cypher's three-valued logic
(True, False, None for null). A comparison the matcher does not model
raises Unsupported, and the case is then left to the differential check.
"""

from graphs import literal


class Unsupported(Exception):
    pass


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def equals(a, b):
    if a is None or b is None:
        return None
    if is_number(a) and is_number(b):
        return a == b
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return False
        result = True
        for x, y in zip(a, b):
            e = equals(x, y)
            if e is False:
                return False
            if e is None:
                result = None
        return result
    if type(a) is not type(b):
        return False
    return a == b


def less(a, b):
    if a is None or b is None:
        return None
    if isinstance(a, list) or isinstance(b, list):
        raise Unsupported("ordering of lists")
    if is_number(a) and is_number(b):
        return a < b
    if type(a) is not type(b):
        return None
    return a < b


def compare(op, a, b):
    if op == "=":
        return equals(a, b)
    if op == "<>":
        e = equals(a, b)
        return None if e is None else not e
    if op == "<":
        return less(a, b)
    if op == ">":
        return less(b, a)
    lt = less(a, b) if op == "<=" else less(b, a)
    if lt is None:
        return None
    return lt or equals(a, b) is True


def logic_not(v):
    return None if v is None else not v


def logic_and(a, b):
    if a is False or b is False:
        return False
    if a is None or b is None:
        return None
    return True


def logic_or(a, b):
    if a is True or b is True:
        return True
    if a is None or b is None:
        return None
    return False


class Prop:
    """v.key"""

    def __init__(self, var, key):
        self.var, self.key = var, key

    def text(self):
        return "%s.%s" % (self.var, self.key)

    def value(self, env):
        return env.props(self.var).get(self.key)


class Cmp:
    def __init__(self, op, prop, value):
        self.op, self.prop, self.value_ = op, prop, value

    def text(self):
        return "%s %s %s" % (self.prop.text(), self.op, literal(self.value_))

    def eval(self, env):
        return compare(self.op, self.prop.value(env), self.value_)


class IsNull:
    def __init__(self, prop, negated):
        self.prop, self.negated = prop, negated

    def text(self):
        return "%s IS %sNULL" % (self.prop.text(), "NOT " if self.negated else "")

    def eval(self, env):
        return (self.prop.value(env) is None) != self.negated


class In:
    def __init__(self, prop, values):
        self.prop, self.values = prop, values

    def text(self):
        return "%s IN %s" % (self.prop.text(), literal(self.values))

    def eval(self, env):
        x = self.prop.value(env)
        if not self.values:
            return False
        result = False
        for v in self.values:
            e = equals(x, v)
            if e is True:
                return True
            if e is None:
                result = None
        return result


class StringTest:
    def __init__(self, op, prop, s):
        self.op, self.prop, self.s = op, prop, s

    def text(self):
        return "%s %s %s" % (self.prop.text(), self.op, literal(self.s))

    def eval(self, env):
        x = self.prop.value(env)
        if not isinstance(x, str):
            return None
        if self.op == "STARTS WITH":
            return x.startswith(self.s)
        if self.op == "ENDS WITH":
            return x.endswith(self.s)
        return self.s in x


class IdIs:
    def __init__(self, var, index, node_id):
        self.var, self.index, self.node_id = var, index, node_id

    def text(self):
        return "id(%s) = %d" % (self.var, self.node_id)

    def eval(self, env):
        return env.node_index(self.var) == self.index


class HasLabel:
    def __init__(self, var, label):
        self.var, self.label = var, label

    def text(self):
        return "%s:%s" % (self.var, self.label)

    def eval(self, env):
        return self.label in env.labels(self.var)


class NotSame:
    """a <> b over two node variables."""

    def __init__(self, a, b):
        self.a, self.b = a, b

    def text(self):
        return "%s <> %s" % (self.a, self.b)

    def eval(self, env):
        return env.node_index(self.a) != env.node_index(self.b)


class RelProp(Prop):
    def value(self, env):
        return env.rel_props(self.var).get(self.key)


class Not:
    def __init__(self, p):
        self.p = p

    def text(self):
        return "NOT (%s)" % self.p.text()

    def eval(self, env):
        return logic_not(self.p.eval(env))


class And:
    def __init__(self, a, b):
        self.a, self.b = a, b

    def text(self):
        return "%s AND %s" % (self.a.text(), self.b.text())

    def eval(self, env):
        return logic_and(self.a.eval(env), self.b.eval(env))


class Or:
    def __init__(self, a, b):
        self.a, self.b = a, b

    def text(self):
        return "(%s OR %s)" % (self.a.text(), self.b.text())

    def eval(self, env):
        return logic_or(self.a.eval(env), self.b.eval(env))
