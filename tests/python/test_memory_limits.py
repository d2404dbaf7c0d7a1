"""Statements that would grow without bound fail as statements: a single
value past its documented limit fails naming the limit, an allocation that
fails inside a statement is an "out of memory while ..." error, and so is a
procedure running short of memory on its worker threads. Never a signal or
an exit of the process: each case runs in a child process under an
address-space limit (RLIMIT_AS)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, resource, sys, tempfile
    import dadavid

    margin_mb, cases = int(sys.argv[1]), json.loads(sys.argv[2])
    db = dadavid.DadavID(tempfile.mkdtemp())
    db.query("UNWIND range(1, 100) AS i CREATE (:N {i: i})")
    before = db.query("MATCH (n) RETURN count(n), sum(n.i)")

    def mapped():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    outcomes = []
    for text in cases:
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (margin_mb << 20), resource.RLIM_INFINITY))
        try:
            db.query(text)
            outcomes.append("ok")
        except RuntimeError as e:
            outcomes.append("RuntimeError: " + str(e))
        except MemoryError:
            outcomes.append("MemoryError")
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        assert db.query("MATCH (n) RETURN count(n), sum(n.i)") == before
    print(json.dumps(outcomes))
    """
)


def run_child(margin_mb, cases):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, str(margin_mb), json.dumps(cases)],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    return json.loads(done.stdout)


STRING_LIMIT = "a string may hold at most 268435456 bytes"
LIST_LIMIT = "a list may hold at most 16777216 elements"

# (statement, the limit its error names). Each builds its value from a short
# text; the address-space margin is far above the limits, so only the limit
# stops them.
OVER_THE_LIMIT = [
    # Doubling a string: 2^29 bytes on the 29th step.
    ("RETURN size(reduce(s = 'x', i IN range(1, 40) | s + s))", STRING_LIMIT),
    # Doubling a list: 2^25 elements on the 25th step.
    ("RETURN size(reduce(l = [0], i IN range(1, 40) | l + l))", LIST_LIMIT),
    ("RETURN size(range(1, 10000000) + range(1, 10000000))", LIST_LIMIT),
    # 64 MiB of 'x', each replaced by five.
    ("WITH reduce(s = 'x', i IN range(1, 26) | s + s) AS s RETURN size(replace(s, 'x', 'xxxxx'))",
     STRING_LIMIT),
    # 2^24 commas: one piece more than a list may hold.
    ("WITH reduce(s = ',', i IN range(1, 24) | s + s) AS s RETURN size(split(s, ','))",
     LIST_LIMIT),
    # 2 * 10^7 rows into one list.
    ("UNWIND range(1, 5000) AS a UNWIND range(1, 4000) AS b RETURN size(collect(a))", LIST_LIMIT),
    # The limit is checked on writes too: nothing is left of the statement.
    ("CREATE (:N {s: reduce(s = 'x', i IN range(1, 40) | s + s)})", STRING_LIMIT),
]


def test_a_value_past_its_limit_fails_the_statement_naming_the_limit():
    outcomes = run_child(3072, [text for text, _ in OVER_THE_LIMIT])
    for (text, limit), outcome in zip(OVER_THE_LIMIT, outcomes):
        assert outcome.startswith("RuntimeError: ") and limit in outcome, (text, outcome)


def test_values_at_the_limit_are_made():
    outcomes = run_child(3072, [
        "RETURN size(reduce(s = 'x', i IN range(1, 28) | s + s)) AS n",
        "RETURN size(reduce(l = [0], i IN range(1, 24) | l + l)) AS n",
    ])
    assert outcomes == ["ok", "ok"]


# Each needs hundreds of megabytes within the value limits; with 48 MiB to
# spare an allocation fails part way. (Brackets nest at most two deep: a
# deeper text is parsed on a large-stack thread, whose stack would not fit.)
SHORT_OF_MEMORY = [
    "WITH [i IN range(1, 10000000) | [i, i]] AS l RETURN size(l)",
    "UNWIND range(1, 3000000) AS i WITH i ORDER BY -i RETURN collect(i)[0]",
    "UNWIND range(1, 2000000) AS i CREATE (:M {i: i, s: 'a text that takes room'})",
    "WITH reduce(s = 'x', i IN range(1, 27) | s + s) AS s MATCH (n:N) SET n.i = size(s)",
]


def test_an_allocation_failure_is_a_failed_statement():
    outcomes = run_child(48, SHORT_OF_MEMORY)
    for text, outcome in zip(SHORT_OF_MEMORY, outcomes):
        # The child checked after each that the database is unchanged.
        assert outcome.startswith("RuntimeError: ") and "out of memory while" in outcome, (
            text, outcome)


PROCEDURES_CHILD = textwrap.dedent(
    """
    import json, random, resource, sys, tempfile
    import dadavid

    margin_mb = int(sys.argv[1])
    db = dadavid.DadavID(tempfile.mkdtemp())
    ids = db.add_nodes([("N", "{}")] * 1000)
    rnd = random.Random(5)
    db.add_edges([(ids[rnd.randrange(len(ids))], ids[rnd.randrange(len(ids))], "R", "{}")
                  for _ in range(4000)])
    db.set_thread_count(4)
    before = db.query("MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n), count(r)")

    def mapped():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    # No algorithm ran before: the first one meets the limit, with the
    # matrices to build and every thread it uses to put to work.
    outcomes = []
    for text in sys.argv[2:]:
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (margin_mb << 20), resource.RLIM_INFINITY))
        try:
            db.query(text)
            outcomes.append("ok")
        except RuntimeError as e:
            outcomes.append("RuntimeError: " + str(e))
        except MemoryError:
            outcomes.append("MemoryError")
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        assert db.query(
            "MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n), count(r)") == before
    print(json.dumps(outcomes))
    """
)

PROCEDURES = [
    "CALL dadavid.betweenness() YIELD nodeId RETURN count(*)",
    "CALL dadavid.harmonic() YIELD nodeId RETURN count(*)",
    "CALL dadavid.pageRank() YIELD nodeId RETURN count(*)",
    "CALL dadavid.wcc() YIELD nodeId RETURN count(*)",
]


# Four threads, started with the database: the margins span the matrices,
# the kernels' allocations on the workers and the results. At each a
# procedure either runs or fails as a statement short of memory does; the
# process lives on (a failure to allocate thread storage or the OpenMP
# runtime's state would end it) and the database is as it was. (Python's
# own allocations may fail first, as a MemoryError.)
@pytest.mark.parametrize("margin_mb", [96, 64, 48, 40, 32, 28, 24, 16, 0])
def test_procedures_short_of_memory_raise_instead_of_ending_the_process(margin_mb):
    done = subprocess.run(
        [sys.executable, "-c", PROCEDURES_CHILD, str(margin_mb), *PROCEDURES],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    outcomes = json.loads(done.stdout)
    assert len(outcomes) == len(PROCEDURES)
    for text, outcome in zip(PROCEDURES, outcomes):
        assert outcome in ("ok", "MemoryError") or (
            outcome.startswith("RuntimeError: ") and "out of memory while" in outcome), (
            text, outcome)


GROW_CHILD = textwrap.dedent(
    """
    import json, resource, sys, tempfile
    import dadavid

    margin_mb = int(sys.argv[1])
    db = dadavid.DadavID(tempfile.mkdtemp())
    db.query("UNWIND range(1, 2000) AS i CREATE (:N {i: i})")
    db.query("MATCH (a:N), (b:N) WHERE b.i = a.i + 1 CREATE (a)-[:R]->(b)")
    rank = "CALL dadavid.pageRank() YIELD nodeId RETURN count(*)"
    before = db.query(rank)

    def mapped():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    resource.setrlimit(resource.RLIMIT_AS, (mapped() + (margin_mb << 20), resource.RLIM_INFINITY))
    outcomes = []
    for step in (lambda: db.set_thread_count(16), lambda: db.query(rank)):
        try:
            step()
            outcomes.append("ok")
        except RuntimeError as e:
            outcomes.append("RuntimeError: " + str(e))
        except MemoryError:
            outcomes.append("MemoryError")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    # What did not fit then is started now.
    db.set_thread_count(16)
    assert db.query(rank) == before
    print(json.dumps(outcomes))
    """
)


# The thread count is raised from one thread to sixteen when the address
# space has room for none, some or all of the new threads: the engine
# starts those that fit (the OpenMP runtime would end the process over a
# thread it could not start) and its kernels run on them.
@pytest.mark.parametrize("margin_mb", [0, 24, 64, 160, 512])
def test_raising_the_thread_count_short_of_memory_starts_the_threads_that_fit(margin_mb):
    done = subprocess.run(
        [sys.executable, "-c", GROW_CHILD, str(margin_mb)],
        capture_output=True, text=True, timeout=600,
        env={**os.environ, "DADAVID_NUM_THREADS": "1"},
    )
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    for outcome in json.loads(done.stdout):
        assert outcome in ("ok", "MemoryError") or (
            outcome.startswith("RuntimeError: ") and "out of memory while" in outcome), outcome
