"""Full-text benchmark: the cost of full-text indexes on `add_node`, and
`text_search` latency beside SQLite FTS5 with BM25 on the same corpus.

    python bench/bench_text_search.py [--docs 1000000] [--queries 200] [--rounds 3]

Measured:
- `add_node` throughput (one call per node, each its own commit) with 0, 1
  and 3 full-text indexes on the label;
- p50/p99 latency of a top-10 search for a common and for a rare term over
  `--docs` short documents: `text_search` against sqlite3's FTS5 with
  `ORDER BY bm25(...) LIMIT 10`, both with English stemming and the same
  corpus; FTS5 answers its query in one statement;
- every match of the common term, ranked, 20 times: `text_search` with a
  limit above the hit count and its `json.loads`, against FTS5's
  `ORDER BY bm25(...)` without a limit and its `fetchall()`.

The corpora are loaded once per engine; each round then runs every engine's
queries once, in an order that alternates between rounds, and the medians of
the rounds' percentiles are printed with the ratio. Goal: faster than FTS5
at p50. The script prints the numbers and whether the goal holds.
"""

import argparse
import json
import os
import random
import shutil
import sqlite3
import statistics
import tempfile
import time

import dadavid

WORDS = (
    "graph node edge query index vector search text score rank label value time "
    "city river mountain forest ocean desert valley island bridge tower garden "
    "market school library museum station harbour castle temple palace village"
).split()
RARE = "zephyr"
COMMON = "graph"


def make_docs(n, seed=5):
    rng = random.Random(seed)
    docs = []
    for i in range(n):
        words = [rng.choice(WORDS) for _ in range(rng.randint(4, 12))]
        if i % 10_000 == 0:
            words.append(RARE)
        docs.append(" ".join(words))
    return docs


def percentiles(samples):
    s = sorted(samples)
    return s[len(s) // 2], s[min(len(s) - 1, int(len(s) * 0.99))]


def add_node_rate(work, n_indexes, docs):
    path = os.path.join(work, "add-%d" % n_indexes)
    db = dadavid.DadavID(path)
    for p in ("title", "body", "summary")[:n_indexes]:
        db.create_text_index("Doc", p)
    start = time.perf_counter()
    for d in docs:
        db.add_node("Doc", json.dumps({"title": d[:20], "body": d, "summary": d[-30:]}))
    rate = len(docs) / (time.perf_counter() - start)
    del db
    shutil.rmtree(path, ignore_errors=True)
    return rate


class Ours:
    name = "dadavid"

    def __init__(self, work, docs):
        self.db = dadavid.DadavID(os.path.join(work, "search"), map_size_gb=8)
        self.db.create_text_index("Doc", "body")
        batch = 50_000
        for i in range(0, len(docs), batch):
            self.db.add_nodes([("Doc", json.dumps({"body": d})) for d in docs[i:i + batch]])

    def search(self, term):
        return len(json.loads(self.db.text_search(term, label="Doc", property="body", limit=10)))

    def search_all(self, term):
        return json.loads(self.db.text_search(term, label="Doc", property="body", limit=2**63))


class Fts5:
    name = "sqlite FTS5"

    def __init__(self, work, docs):
        self.conn = sqlite3.connect(os.path.join(work, "fts5.db"))
        self.conn.execute("CREATE VIRTUAL TABLE doc USING fts5(body, tokenize='porter unicode61')")
        with self.conn:
            self.conn.executemany("INSERT INTO doc(body) VALUES (?)", ((d,) for d in docs))

    def search(self, term):
        rows = self.conn.execute(
            "SELECT rowid, bm25(doc) FROM doc WHERE doc MATCH ? ORDER BY bm25(doc) LIMIT 10",
            (term,)).fetchall()
        return len(rows)

    def search_all(self, term):
        return self.conn.execute(
            "SELECT rowid, bm25(doc) FROM doc WHERE doc MATCH ? ORDER BY bm25(doc)",
            (term,)).fetchall()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--docs", type=int, default=1_000_000)
    parser.add_argument("--add-nodes", type=int, default=5_000)
    parser.add_argument("--queries", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="dadavid-text-bench-", dir=args.dir)
    try:
        small = make_docs(args.add_nodes, seed=9)
        rates = {k: [] for k in (0, 1, 3)}
        for r in range(args.rounds):
            order = (0, 1, 3) if r % 2 == 0 else (3, 1, 0)
            for k in order:
                rates[k].append(add_node_rate(work, k, small))
        print(f"add_node, one commit per node, {args.add_nodes} nodes, median of {args.rounds} rounds")
        base = statistics.median(rates[0])
        for k in (0, 1, 3):
            m = statistics.median(rates[k])
            print(f"  {k} full-text indexes: {m:>10.0f} nodes/s  ({m / base:.2f}x of none)")

        docs = make_docs(args.docs)
        t0 = time.perf_counter()
        engines = [Ours(work, docs)]
        t1 = time.perf_counter()
        engines.append(Fts5(work, docs))
        t2 = time.perf_counter()
        print(f"\nload of {args.docs} documents: dadavid {t1 - t0:.1f} s, FTS5 {t2 - t1:.1f} s")
        for e in engines:  # same hit counts, so both do the same work
            assert e.search(COMMON) == 10 and e.search(RARE) > 0, e.name
        lat = {(e.name, t): [] for e in engines for t in (COMMON, RARE)}
        for r in range(args.rounds):
            for e in (engines if r % 2 == 0 else engines[::-1]):
                for term in (COMMON, RARE):
                    samples = []
                    for _ in range(args.queries):
                        s = time.perf_counter()
                        e.search(term)
                        samples.append((time.perf_counter() - s) * 1e6)
                    lat[(e.name, term)].append(percentiles(samples))
        print(f"\ntop-10 search latency (us), {args.queries} queries per round, median of "
              f"{args.rounds} rounds, engines alternated")
        header = f"{'term':<22}{'dadavid p50':>13}{'p99':>10}{'FTS5 p50':>11}{'p99':>10}{'p50 ratio':>11}"
        print(header)
        print("-" * len(header))
        goal = True
        for term, label in ((COMMON, "common (~1 doc in 4)"), (RARE, "rare (1 in 10k)")):
            ours = [statistics.median(x[i] for x in lat[("dadavid", term)]) for i in (0, 1)]
            theirs = [statistics.median(x[i] for x in lat[("sqlite FTS5", term)]) for i in (0, 1)]
            ratio = theirs[0] / ours[0]
            goal = goal and ratio > 1
            print(f"{label:<22}{ours[0]:>13.0f}{ours[1]:>10.0f}{theirs[0]:>11.0f}{theirs[1]:>10.0f}"
                  f"{ratio:>10.2f}x")
        print("\n'p50 ratio' is FTS5's p50 over ours (higher is better).")
        print(f"goal: faster than FTS5 at p50: {'met' if goal else 'MISSED'}")

        # Every match of the common term, ranked, into Python's hands: the
        # JSON parse is part of what a caller of text_search pays.
        every = {e.name: [] for e in engines}
        counts = {e.name: len(e.search_all(COMMON)) for e in engines}
        assert len(set(counts.values())) == 1, counts
        for r in range(args.rounds):
            for e in (engines if r % 2 == 0 else engines[::-1]):
                s = time.perf_counter()
                for _ in range(20):
                    e.search_all(COMMON)
                every[e.name].append((time.perf_counter() - s) * 1e3)
        ours, theirs = statistics.median(every["dadavid"]), statistics.median(every["sqlite FTS5"])
        print(f"\nevery match of the common term ({counts['dadavid']} hits, ranked), x20, "
              f"median of {args.rounds} rounds: dadavid {ours:.0f} ms, FTS5 {theirs:.0f} ms, "
              f"ratio {theirs / ours:.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
