"""Comparing two answers of one query: as multisets of records unless the
order counts, floats equal within 1e-9 relative, integers and floats kept
apart (1 and 1.0 differ), collect() lists compared as multisets."""

import json
import math

TOLERANCE = 1e-9


def sort_key(value):
    return json.dumps(coarse(value), sort_keys=True)


def coarse(value):
    """The value with every float replaced by a marker, so that records
    equal within the tolerance fall in one bucket."""
    if isinstance(value, float):
        return "~float"
    if isinstance(value, list):
        return [coarse(v) for v in value]
    if isinstance(value, dict):
        return {k: coarse(v) for k, v in value.items()}
    return value


def close(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        if a == b:
            return True
        return abs(a - b) <= TOLERANCE * max(abs(a), abs(b))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def as_key(value):
    """The value with integers as floats: one group or DISTINCT row may hold
    2 and 2.0, and shows whichever it met first."""
    if isinstance(value, int) and not isinstance(value, bool):
        return float(value)
    if isinstance(value, list):
        return [as_key(v) for v in value]
    if isinstance(value, dict):
        return {k: as_key(v) for k, v in value.items()}
    return value


def canonical_record(values, collect_columns, key_columns=()):
    out = list(values)
    for c in key_columns:
        if c < len(out):
            out[c] = as_key(out[c])
    for c in collect_columns:
        if c < len(out) and isinstance(out[c], list):
            # The bucket key alone ties every number: the exact text orders them.
            out[c] = sorted(as_key(out[c]), key=lambda v: (sort_key(v), json.dumps(v, sort_keys=True)))
    return out


def records_of(answer, collect_columns, key_columns=()):
    return [canonical_record(r["values"], collect_columns, key_columns) for r in answer["records"]]


def differ(a, b, ordered, collect_columns=(), key_columns=()):
    """None when the two parsed answers agree, else a short description."""
    if a["columns"] != b["columns"]:
        return "columns %s against %s" % (a["columns"], b["columns"])
    ra, rb = records_of(a, collect_columns, key_columns), records_of(b, collect_columns, key_columns)
    return differ_records(ra, rb, ordered)


def differ_records(ra, rb, ordered):
    if len(ra) != len(rb):
        return "%d records against %d" % (len(ra), len(rb))
    if ordered:
        for i, (x, y) in enumerate(zip(ra, rb)):
            if not close(x, y):
                return "record %d: %s against %s" % (i, short(x), short(y))
        return None
    buckets = {}
    for y in rb:
        buckets.setdefault(sort_key(y), []).append(y)
    for x in ra:
        bucket = buckets.get(sort_key(x), [])
        for i, y in enumerate(bucket):
            if close(x, y):
                del bucket[i]
                break
        else:
            return "record %s has no counterpart" % short(x)
    return None


def short(value, limit=300):
    text = json.dumps(value)
    return text if len(text) <= limit else text[:limit] + "..."
