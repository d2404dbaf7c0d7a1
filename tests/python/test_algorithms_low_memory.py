"""Graph algorithms that run short of memory fail the call instead of ending
the process: an allocation that fails on a worker thread or on the calling
thread is the statement's "out of memory while ..." error. The child
process runs every algorithm under tighter and tighter address-space
limits, set relative to what it has mapped."""

import json
import re
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent(
    """
    import json, mmap, random, resource, tempfile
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
            # The limit is in force: a new mapping past the margin is refused
            # (what the allocator has reserved already may still be handed out).
            try:
                mmap.mmap(-1, (margin_mb + 1) << 20).close()
                outcomes.append("the limit did not hold")
            except OSError:
                pass
            outcomes.extend(run_all())
        except MemoryError:
            outcomes.append("MemoryError in the test itself")
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    assert run_all() == ["ok"] * len(calls)
    print(json.dumps(outcomes))
    """
)

# How a call that meets the limit may fail: as a statement short of memory,
# or in Python's own allocations (the threads it needs run already).
SHORT_OF_MEMORY = re.compile(r"out of memory while|^MemoryError")


def test_algorithms_fail_cleanly_when_memory_is_short():
    done = subprocess.run(
        [sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=600
    )
    # The process lived through every limit, and the calls work again after.
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    outcomes = json.loads(done.stdout)
    # Which call meets which limit depends on what the process has mapped
    # and may reuse, so neither running nor failing is required; each one
    # that failed says that memory was short.
    failures = [o for o in outcomes if o != "ok"]
    assert all(SHORT_OF_MEMORY.search(f) for f in failures), failures
