#!/usr/bin/env python3
"""Read queries from 1, 2, 4 and 8 Python threads on one handle.

`query` releases the interpreter lock for its whole work, so read queries
from several threads should scale with the cores. Each query kind runs the
same total number of queries on every thread count (split evenly); the
table shows the median wall time of several rounds (thread counts
alternating in order between rounds) and the speedup over one thread.

    PYTHONPATH=<build>/src/python bench_query_threads.py [--queries N] [--rounds R]"""
import argparse
import statistics
import sys
import tempfile
import threading
import time

import dadavid

QUERIES = {
    "evaluation only": ("UNWIND range(1, 4000) AS x WITH x WHERE x % 97 = $r RETURN x", None),
    "label scan + filter": ("MATCH (p:P) WHERE p.i % 97 = $r RETURN p.name", None),
    "point lookup": ("MATCH (p:P) WHERE p.i = $r RETURN p.name", None),
}
THREADS = (1, 2, 4, 8)


def run(db, text, threads, total):
    per = total // threads

    def work(t):
        for j in range(per):
            db.query(text, '{"r": %d}' % ((t * per + j) % 97))

    pool = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    start = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--queries", type=int, default=800)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        db = dadavid.DadavID(d + "/db")
        db.query("UNWIND range(1, 2000) AS i CREATE (:P {i: i, name: 'p' + toString(i)})")
        print(f"{'query':<22}" + "".join(f"{str(n) + ' thr (ms)':>14}" for n in THREADS) +
              f"{'speedup 8':>11}")
        for name, (text, _) in QUERIES.items():
            for n in THREADS:
                run(db, text, n, n * 4)  # warm each thread count once
            times = {n: [] for n in THREADS}
            for r in range(args.rounds):
                order = THREADS if r % 2 == 0 else tuple(reversed(THREADS))
                for n in order:
                    times[n].append(run(db, text, n, args.queries))
            med = {n: statistics.median(times[n]) for n in THREADS}
            print(f"{name:<22}" + "".join(f"{med[n] * 1000:>14.1f}" for n in THREADS) +
                  f"{med[1] / med[8]:>10.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
