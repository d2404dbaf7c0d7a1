"""Long chains of ordinary clauses, and queries called from threads with
small stacks, run to their result instead of overflowing a stack and
killing the process. Each case runs in a child process, so a regression is a
failed test, not a dead test run."""

import json
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, sys, tempfile, threading
    import dadavid

    texts, stack = json.loads(sys.stdin.read())
    db = dadavid.DadavID(tempfile.mkdtemp())
    db.query("CREATE (:A {a: 0})-[:R]->(:A {a: 0}), (:B)")
    out = {}

    def run():
        try:
            for text in texts:
                out["ok"] = json.loads(db.query(text))["records"]
        except Exception as e:
            out["error"] = str(e)

    if stack:
        threading.stack_size(stack)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(json.dumps(out))
    """
)


# Runs the texts one after another; the answer is the last one's records.
def run_child(texts, stack=0):
    done = subprocess.run(
        [sys.executable, "-c", CHILD],
        input=json.dumps([texts if isinstance(texts, list) else [texts], stack]),
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    return json.loads(done.stdout)


def values(records):
    return [r["values"] for r in records]


CHAINS = [
    ("with", "WITH 1 AS x " * 10000 + "RETURN x", [[1]]),
    ("with_where", "WITH 1 AS x " + "WITH x WHERE x = 1 " * 4000 + "RETURN x", [[1]]),
    ("set", "MATCH (n) " + "SET n.a = 1 " * 7000 + "RETURN sum(n.a)", [[3]]),
    ("match", "".join("MATCH (b%d:B) " % i for i in range(10000)) + "RETURN count(*)", [[1]]),
    ("optional_match", "OPTIONAL MATCH (a:A) " * 10000 + "RETURN 1 LIMIT 1", [[1]]),
    ("create", ["CREATE () " * 10000, "MATCH (n) RETURN count(n)"], [[10003]]),
    (
        "call",
        "CALL dadavid.wcc() YIELD nodeId WITH count(*) AS c " * 2000 + "RETURN c",
        [[3]],
    ),
    ("labels", "MATCH (n" + ":A" * 100000 + ") RETURN count(n)", [[2]]),
    (
        "property_map",
        "MATCH (n {" + ", ".join("p%d: 1" % i for i in range(20000)) + "}) RETURN count(n)",
        [[0]],
    ),
]


@pytest.mark.parametrize("name,text,expected", CHAINS, ids=[c[0] for c in CHAINS])
def test_long_clause_chains_run(name, text, expected):
    got = run_child(text)
    assert values(got.get("ok", [])) == expected, got


# A thread made with a small stack runs what the main thread runs.
SMALL_STACK = [
    ("300_with", "WITH 1 AS x " * 300 + "RETURN x", [[1]]),
    ("shallow", "MATCH (n:A) WHERE n.a = 0 RETURN count(n)", [[2]]),
    ("just_short", "WITH 1 AS x " * 127 + "RETURN x", [[1]]),
    ("labels", "MATCH (n" + ":A" * 250 + ") RETURN count(n)", [[2]]),
]


@pytest.mark.parametrize("name,text,expected", SMALL_STACK, ids=[c[0] for c in SMALL_STACK])
@pytest.mark.parametrize("stack", [64 * 1024, 256 * 1024])
def test_small_stack_threads_run_queries(name, text, expected, stack):
    got = run_child(text, stack)
    assert values(got.get("ok", [])) == expected, got


def test_too_many_clauses_are_refused_clearly():
    got = run_child("WITH 1 AS x " * 40000 + "RETURN x")
    assert "more than 32768 clauses" in got.get("error", ""), got
