"""The differential query fuzzer (tests/fuzz_queries/fuzz.py) on its fixed
seeds: on each seed's graph, every generated query answers alike with the
default executors, with the vectorized executor declined and with the
row-only switch, and as the brute-force matcher says where it applies; and
its write-then-read family (write_reads.py): statements that write and then
read in one statement answer as the fuzzer's own model of the graph says.
Longer runs on fresh seeds: scripts/fuzz_queries.sh SECONDS and
write_reads.py --seconds SECONDS."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz_queries"))

import compare  # noqa: E402
import fuzz  # noqa: E402
import write_reads  # noqa: E402

QUERIES_PER_GRAPH = 40
# Seeds 24, 49, 74 and 99 are large graphs (2,000 nodes); the groups spread
# the seeds over the suite's processes.
SEED_GROUPS = [range(start, start + 20) for start in range(1, 101, 20)]


def assert_seeds_pass(pool, seeds, run_seed):
    failures = []
    try:
        for seed in seeds:
            failures += run_seed(pool, seed)
    finally:
        pool.close()
    assert not failures, "\n\n".join(failures)


@pytest.mark.parametrize("seeds", SEED_GROUPS, ids=lambda r: "seeds_%d_%d" % (r.start, r.stop - 1))
def test_executors_agree_on_generated_queries(seeds):
    assert_seeds_pass(fuzz.Pool(), seeds,
                      lambda pool, seed: fuzz.run_seed(pool, seed, QUERIES_PER_GRAPH, timeout=60.0))


STATEMENTS_PER_GRAPH = 15
# Seeds 9 and 19 are medium graphs (a few hundred nodes).
WRITE_SEED_GROUPS = [range(1, 11), range(11, 21)]


@pytest.mark.parametrize("seeds", WRITE_SEED_GROUPS, ids=lambda r: "seeds_%d_%d" % (r.start, r.stop - 1))
def test_reads_after_writes_answer_as_the_model(seeds):
    assert_seeds_pass(write_reads.Pool(), seeds,
                      lambda pool, seed: write_reads.run_seed(pool, seed, STATEMENTS_PER_GRAPH, timeout=60.0))


# (answer, answer, agree): collect() columns compare as multisets, numbers
# by value; a row's order counts only when the query orders its rows.
COLLECT_CASES = [
    ([[4, 5]], [[5, 4]], True),
    ([[4, 5]], [[5, 5]], False),
    ([[2, 1.0, "a"]], [["a", 1, 2.0]], True),
    ([[1, [2, 3]]], [[[2, 3], 1]], True),
    ([[1, 2]], [[1, 2, 2]], False),
]


@pytest.mark.parametrize("a,b,agree", COLLECT_CASES)
def test_collect_columns_compare_as_multisets(a, b, agree):
    answer = lambda values: {"columns": ["c0"], "records": [{"values": values}]}
    assert (compare.differ(answer(a), answer(b), False, (0,)) is None) == agree
