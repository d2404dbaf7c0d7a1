"""The anchored-pattern family of the query fuzzer (tests/fuzz_queries/
anchored.py) at a small size: on each seed's graph of at most 300 nodes,
every generated query answers alike with the default executors, with the
vectorized executor declined and with the row-only switch, as the brute
force says, and within the time bound. Longer runs on graphs of 2,000
nodes and fresh seeds: python tests/fuzz_queries/anchored.py --seconds N."""

import os
import sys

import pytest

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


# (seed, query) of fresh-seed runs that failed, out of memory in every
# executor: a chain through the node a join's outer side fixes, walked from
# its far end; a chain through the other side's one node, built from every
# node of its anchor's label before the join; a cross product whose other
# side has no row, built from two million walks through 40 self-loops;
# (past the time bound) a bound node's test left above the walk on from it;
# and two chains through two names the other side fixes, built from every
# node before the join.
FOUND = [
    (935544607710, 8),
    (759213639926, 5),
    (969558865095, 29),
    (532989939764, 11),
    (413720752344, 12),
    (997551766857, 12),
]


@pytest.mark.parametrize("seed,query", FOUND)
def test_queries_fresh_seeds_found_failing(seed, query):
    pool = fuzz.Pool()
    try:
        failures = anchored.run_seed(pool, seed, 1, timeout=60.0, only=query)
    finally:
        pool.close()
    assert not failures, "\n\n".join(failures)
