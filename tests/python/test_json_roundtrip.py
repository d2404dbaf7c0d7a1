"""Property maps survive the trip through the store, and come back in the
one JSON text form: compact, keys in bytewise order, integers in decimal,
floats in the shortest form that reads back to the same double."""

import json
import math
from decimal import Decimal

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st


def float_text(f):
    """The float form, built from Python's shortest repr digits."""
    if math.isnan(f) or math.isinf(f):
        return "null"
    sign = "-" if math.copysign(1.0, f) < 0 else ""
    if f == 0:
        return sign + "0.0"
    _, digits, exp = Decimal(repr(abs(f))).normalize().as_tuple()
    digits = "".join(map(str, digits))
    n = len(digits)
    e = exp + n - 1  # value = d1.d2...dn x 10^e
    if -5 <= e <= 15:
        if e >= n - 1:
            body = digits + "0" * (e - n + 1) + ".0"
        elif e >= 0:
            body = digits[: e + 1] + "." + digits[e + 1 :]
        else:
            body = "0." + "0" * (-e - 1) + digits
    else:
        mantissa = digits[0] + ("." + digits[1:] if n > 1 else "")
        body = mantissa + "e" + ("+" if e > 0 else "-") + str(abs(e))
    return sign + body


def text_form(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return float_text(v)
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, list):
        return "[" + ",".join(text_form(x) for x in v) + "]"
    items = sorted(v.items(), key=lambda kv: kv[0].encode())
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + text_form(x) for k, x in items) + "}"


def strict_equal(a, b):
    """Equality that keeps 1 and 1.0 apart, and -0.0 and 0.0."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, list):
        return len(a) == len(b) and all(strict_equal(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(strict_equal(a[k], b[k]) for k in a)
    return a == b


scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text()
)
# Every value a property may hold: maps of anything, and lists of scalars and
# lists (a list holding a map is refused, and so is the key "__type__" that
# marks the engine's own values).
keys = st.text().filter(lambda k: k != "__type__")
list_items = st.recursive(scalars, lambda inner: st.lists(inner, max_size=4), max_leaves=10)
values = st.recursive(
    scalars | st.lists(list_items, max_size=4),
    lambda inner: st.lists(list_items, max_size=4) | st.dictionaries(keys, inner, max_size=4),
    max_leaves=20,
)
maps = st.dictionaries(keys, values, max_size=6)


def stored(props):
    """The map as the store keeps it: a null-valued key is no property."""
    return {k: v for k, v in props.items() if v is not None}


# No clock: neither a per-example deadline nor the check that generating
# examples is quick, which a busy machine fails by chance.
SETTINGS = settings(max_examples=300, deadline=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])


@SETTINGS
@given(props=maps)
def test_node_props_round_trip(db, props):
    node = db.add_node("A", json.dumps(props))
    text = db.get_node(node)
    assert text == text_form(stored(props))
    assert strict_equal(json.loads(text), stored(props))


@SETTINGS
@given(props=maps, etype=st.text())
def test_edge_text_round_trip(db, props, etype):
    a = db.add_node("A", "{}")
    e = db.add_edge(a, a, etype, json.dumps(props))
    assert db.get_edge(e) == text_form({"src": a, "dst": a, "type": etype, "props": stored(props)})


@SETTINGS
@given(f=st.floats(allow_nan=False, allow_infinity=False))
def test_floats_read_back_exactly(db, f):
    text = db.get_node(db.add_node("A", json.dumps({"f": f})))
    assert text == '{"f":' + float_text(f) + "}"
    back = json.loads(text)["f"]
    assert back == f and math.copysign(1, back) == math.copysign(1, f)


def test_float_text_oracle_matches_the_documented_examples():
    cases = {0.1: "0.1", 10.0: "10.0", 1e20: "1e+20", 1e-7: "1e-7", 1e15: "1000000000000000.0",
             1e-5: "0.00001", 1e16: "1e+16", 1.5e-7: "1.5e-7", 1e-6: "1e-6", -0.0: "-0.0",
             120.0: "120.0", 12.34: "12.34", 0.001: "0.001",
             1.2345678901234568e20: "1.2345678901234568e+20"}
    for f, text in cases.items():
        assert float_text(f) == text
