"""Graph algorithms that run short of memory fail the call instead of ending
the process: an allocation that fails on a worker thread or on the calling
thread is the statement's "out of memory while ..." error. The child
process runs every algorithm under tighter and tighter address-space
limits, set relative to what it has mapped."""

import json
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    """
    import json, random, resource, tempfile
    import dadavid

    def graph(nodes, edges):
        db = dadavid.DadavID(tempfile.mkdtemp())
        ids = db.add_nodes([("N", "{}")] * nodes)
        rnd = random.Random(7)
        db.add_edges([(ids[rnd.randrange(nodes)], ids[rnd.randrange(nodes)], "R", "{}")
                      for _ in range(edges)])
        db.set_thread_count(16)
        return db

    big = graph(20000, 80000)
    small = graph(1500, 6000)
    calls = [
        (big, "CALL dadavid.pageRank() YIELD nodeId RETURN count(*)"),
        (big, "CALL dadavid.wcc() YIELD nodeId RETURN count(*)"),
        (big, "CALL dadavid.triangleCount() YIELD count RETURN count"),
        (small, "CALL dadavid.betweenness() YIELD nodeId RETURN count(*)"),
        (small, "CALL dadavid.harmonic() YIELD nodeId RETURN count(*)"),
    ]

    def run_all():
        out = []
        for db, text in calls:
            try:
                db.query(text)
                out.append("ok")
            except MemoryError:
                out.append("MemoryError")
            except Exception as e:
                out.append(str(e))
        return out

    # The threads were started with the databases; the limits below meet
    # the kernels' allocations.
    assert run_all() == ["ok"] * len(calls)

    def mapped():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * resource.getpagesize()

    outcomes = []
    for margin_mb in (256, 64, 16, 4, 1, 0):
        # A new edge makes the next call build the matrices and adjacency
        # again, under the limit.
        big.add_edge(0, 1, "R", "{}")
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (margin_mb << 20), resource.RLIM_INFINITY))
        try:
            outcomes.extend(run_all())
        except MemoryError:
            outcomes.append("MemoryError in the test itself")
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    assert run_all() == ["ok"] * len(calls)
    print(json.dumps(outcomes))
    """
)


def test_algorithms_fail_cleanly_when_memory_is_short():
    done = subprocess.run(
        [sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=600
    )
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    outcomes = json.loads(done.stdout)
    # At every margin each call either ran or failed as short of memory;
    # which of the two depends on the machine, so neither is required.
    for outcome in outcomes:
        assert outcome in ("ok", "MemoryError", "MemoryError in the test itself") or (
            "out of memory while" in outcome), outcomes
