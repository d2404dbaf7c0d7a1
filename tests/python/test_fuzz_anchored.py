"""The anchored-pattern family of the query fuzzer (tests/fuzz_queries/
anchored.py) at a small size: on each seed's graph of at most 300 nodes,
every generated query answers alike with the default executors, with the
vectorized executor declined and with the row-only switch, as the brute
force says, and within the time bound. Longer runs on graphs of 2,000
nodes and fresh seeds: python tests/fuzz_queries/anchored.py --seconds N."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz_queries"))

import anchored  # noqa: E402
import fuzz  # noqa: E402


def test_anchored_queries_agree_with_the_brute_force():
    pool = fuzz.Pool()
    failures = []
    try:
        for seed in range(1, 11):
            failures += anchored.run_seed(pool, seed, 25, timeout=60.0, largest=300)
    finally:
        pool.close()
    assert not failures, "\n\n".join(failures)
