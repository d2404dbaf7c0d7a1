"""Vector index benchmark beside hnswlib and faiss (bench-only packages) on
the same random vectors in the same run.

    python bench/bench_vector.py [--n 100000] [--dims 128] [--queries 500]

For each element storage of ours (float32, float16, int8), with the cosine
metric: the build time of the in-memory index from the stored embeddings
(`configure_vector_index(..., reindex=True)`), queries per second and
recall@10 of `vector_search` against exact brute force, and the bytes per
vector of the element storage. Beside it, hnswlib (M=16, ef_construction=200,
one thread) and faiss IndexHNSWFlat (M=16, efConstruction=200, one thread):
each peer's search width is raised step by step until its recall reaches
ours, and the queries per second at that width are compared ("at equal
recall"). Query batches run one query at a time on every engine.

Then the cold start of the float32 database: it is reopened and the first
`vector_search` of the new handle, which builds the index from the stored
embeddings, is timed with `set_thread_count(1)` and with
`set_thread_count(--threads)`, the two alternated for --rounds rounds; the
median wall and CPU seconds of the builds, the cores they got (CPU over
wall: on a loaded machine fewer than the threads), their ratio and the
recall@10 of each build are printed (goal: within 2 s on 8 threads for 100k
128-d vectors, recall unchanged within 0.005). Beside it, the builds of the
same vectors by hnswlib and faiss (same M and construction width) on 1 and on
--threads threads, so that the cost of the graph itself is seen on the same
machine at the same time. --cold-start-only skips the peers' searches and
the quantized indexes.

The database lives under --dir (default /dev/shm when present) so that the
per-call commits of `upsert_vector` do not measure the disk.
"""

import argparse
import json
import os
import shutil
import statistics
import tempfile
import time

import numpy as np

import dadavid

try:
    import hnswlib
except ImportError:
    hnswlib = None
try:
    import faiss
except ImportError:
    faiss = None

BYTES_PER_ELEMENT = {"float32": 4, "float16": 2, "int8": 1}


def recall(found, truth):
    return float(np.mean([len(set(f) & set(t)) / len(t) for f, t in zip(found, truth)]))


def timed_queries(run, queries, rounds=3):
    """Median seconds per query over `rounds` passes, and the last results."""
    times, results = [], None
    for _ in range(rounds):
        start = time.perf_counter()
        results = [run(q) for q in queries]
        times.append((time.perf_counter() - start) / len(queries))
    return statistics.median(times), results


def open_db(path):
    return dadavid.DadavID(path, map_size_gb=4)


def search_ids(db, q, k):
    return [h["node"] for h in json.loads(db.vector_search(q, k))]


def ours(path, X, Q, quantization, k):
    db = open_db(path)
    db.configure_vector_index("cosine", quantization)
    db.add_nodes([("V", "{}")] * len(X))
    start = time.perf_counter()
    for i, v in enumerate(X.tolist()):
        db.upsert_vector(i, v)
    upsert_s = time.perf_counter() - start
    start = time.perf_counter()
    db.configure_vector_index("cosine", quantization, reindex=True)
    build_s = time.perf_counter() - start
    qs = Q.tolist()
    per_query, results = timed_queries(lambda q: search_ids(db, q, k), qs)
    del db
    return upsert_s, build_s, per_query, results


def cold_start(path, Q, truth, k, thread_counts, rounds):
    """Per thread count: the median wall and CPU seconds of the first search
    of a freshly opened handle (the index build from the stored embeddings)
    and the recall@10 of each build."""
    qs = Q.tolist()
    times = {t: [] for t in thread_counts}
    cpu = {t: [] for t in thread_counts}
    recalls = {t: [] for t in thread_counts}
    for r in range(rounds):
        order = thread_counts if r % 2 == 0 else thread_counts[::-1]
        for threads in order:
            db = open_db(path)
            db.set_thread_count(threads)
            start, start_cpu = time.perf_counter(), time.process_time()
            first = search_ids(db, qs[0], k)
            times[threads].append(time.perf_counter() - start)
            cpu[threads].append(time.process_time() - start_cpu)
            results = [first] + [search_ids(db, q, k) for q in qs[1:]]
            recalls[threads].append(recall(results, truth))
            del db
    return {t: (statistics.median(times[t]), statistics.median(cpu[t]), recalls[t])
            for t in thread_counts}


def print_cold_start(n, dims, cold, threads):
    print(f"\ncold start: first vector_search after opening {n} stored {dims}-d vectors "
          f"(float32, cosine); the machine may be loaded by other work, compare the ratio")
    header = (f"{'threads':>8}{'build s':>10}{'cpu s':>9}{'cores got':>11}{'cpu ms/vector':>15}"
              f"{'recall@10 of each build':>28}")
    print(header)
    print("-" * len(header))
    for t, (build_s, cpu_s, recalls) in cold.items():
        print(f"{t:>8}{build_s:>10.2f}{cpu_s:>9.2f}{cpu_s / build_s:>11.2f}{cpu_s / n * 1e3:>15.3f}"
              f"{' '.join(f'{r:.4f}' for r in recalls):>28}")
    one, many = cold[1], cold[threads]
    drop = statistics.mean(one[2]) - statistics.mean(many[2])
    print(f"{threads} threads build {one[0] / many[0]:.2f}x faster than 1 (goal: within 2 s on 8), "
          f"doing {many[1] / one[1]:.2f}x its CPU work; mean recall@10 lower by {drop:+.4f} "
          f"(goal: at most 0.005)")


def peer_builds(X, Xn, thread_counts):
    """Wall and CPU seconds of each peer's build of the same graph (M=16,
    construction width 200) per thread count."""
    out = []
    for threads in thread_counts:
        if hnswlib:
            p = hnswlib.Index(space="cosine", dim=X.shape[1])
            p.init_index(max_elements=len(X), ef_construction=200, M=16)
            start, start_cpu = time.perf_counter(), time.process_time()
            p.add_items(X, np.arange(len(X)), num_threads=threads)
            out.append(("hnswlib", threads, time.perf_counter() - start,
                        time.process_time() - start_cpu))
            del p
        if faiss:
            faiss.omp_set_num_threads(threads)
            index = faiss.IndexHNSWFlat(X.shape[1], 16, faiss.METRIC_INNER_PRODUCT)
            index.hnsw.efConstruction = 200
            start, start_cpu = time.perf_counter(), time.process_time()
            index.add(Xn)
            out.append(("faiss", threads, time.perf_counter() - start,
                        time.process_time() - start_cpu))
            del index
    return out


def print_peer_builds(n, builds):
    print(f"\npeers building the same {n} vectors (M=16, construction width 200)")
    header = f"{'engine':<10}{'threads':>8}{'build s':>10}{'cpu s':>9}{'cpu ms/vector':>15}"
    print(header)
    print("-" * len(header))
    for name, threads, wall, cpu in builds:
        print(f"{name:<10}{threads:>8}{wall:>10.2f}{cpu:>9.2f}{cpu / n * 1e3:>15.3f}")


def peer_at_recall(name, make, set_width, search, Q, truth, target):
    build_s, index = make()
    for width in (16, 32, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096):
        set_width(index, width)
        per_query, results = timed_queries(lambda q: search(index, q), Q, rounds=1)
        r = recall(results, truth)
        if r >= target:
            per_query, results = timed_queries(lambda q: search(index, q), Q)
            return build_s, width, recall(results, truth), per_query
    return build_s, None, r, per_query


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=100_000)
    parser.add_argument("--dims", type=int, default=128)
    parser.add_argument("--queries", type=int, default=500)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--threads", type=int, default=8, help="threads of the cold start")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the cold start")
    parser.add_argument("--cold-start-only", action="store_true")
    args = parser.parse_args()
    k = 10
    rng = np.random.default_rng(1)
    X = rng.standard_normal((args.n, args.dims)).astype(np.float32)
    Q = rng.standard_normal((args.queries, args.dims)).astype(np.float32)
    Xn = X / np.linalg.norm(X, axis=1, keepdims=True)
    Qn = Q / np.linalg.norm(Q, axis=1, keepdims=True)
    truth = [np.argsort(-(Xn @ q))[:k].tolist() for q in Qn]

    work = tempfile.mkdtemp(prefix="dadavid-vector-bench-", dir=args.dir)
    rows = []
    cold = None
    quantizations = ("float32",) if args.cold_start_only else ("float32", "float16", "int8")
    try:
        for quantization in quantizations:
            path = os.path.join(work, quantization)
            upsert_s, build_s, per_query, results = ours(path, X, Q, quantization, k)
            if quantization == "float32":
                cold = cold_start(path, Q, truth, k, [1, args.threads], args.rounds)
                builds = peer_builds(X, Xn, [1, args.threads])
            shutil.rmtree(path, ignore_errors=True)
            r = recall(results, truth)
            bytes_per = args.dims * BYTES_PER_ELEMENT[quantization] + (8 if quantization == "int8" else 0)
            rows.append((f"dadavid {quantization}", build_s, r, 1 / per_query, bytes_per,
                         f"upserts {upsert_s / args.n * 1e6:.0f} us each"))
            if quantization != "float32" or args.cold_start_only:
                continue
            target = r
            if hnswlib:
                def make_hnsw():
                    p = hnswlib.Index(space="cosine", dim=args.dims)
                    p.init_index(max_elements=args.n, ef_construction=200, M=16)
                    s = time.perf_counter()
                    p.add_items(X, np.arange(args.n), num_threads=1)
                    return time.perf_counter() - s, p
                b, width, pr, pq = peer_at_recall(
                    "hnswlib", make_hnsw, lambda p, w: p.set_ef(w),
                    lambda p, q: p.knn_query(q, k=k, num_threads=1)[0][0].tolist(), Q, truth, target)
                rows.append(("hnswlib float32", b, pr, 1 / pq, args.dims * 4, f"ef={width}"))
            if faiss:
                faiss.omp_set_num_threads(1)

                def make_faiss():
                    index = faiss.IndexHNSWFlat(args.dims, 16, faiss.METRIC_INNER_PRODUCT)
                    index.hnsw.efConstruction = 200
                    s = time.perf_counter()
                    index.add(Xn)
                    return time.perf_counter() - s, index

                def set_ef(index, w):
                    index.hnsw.efSearch = w

                b, width, pr, pq = peer_at_recall(
                    "faiss", make_faiss, set_ef,
                    lambda index, q: index.search(q[None, :] / np.linalg.norm(q), k)[1][0].tolist(),
                    Q, truth, target)
                rows.append(("faiss HNSWFlat", b, pr, 1 / pq, args.dims * 4, f"efSearch={width}"))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{args.n} random {args.dims}-d vectors, cosine, {args.queries} queries one at a time, "
          f"k={k}")
    header = f"{'engine':<18}{'build s':>9}{'recall@10':>11}{'queries/s':>11}{'bytes/vec':>11}  note"
    print(header)
    print("-" * (len(header) + 20))
    for name, b, r, qps, bpv, note in rows:
        print(f"{name:<18}{b:>9.2f}{r:>11.3f}{qps:>11.0f}{bpv:>11}  {note}")
    print_cold_start(args.n, args.dims, cold, args.threads)
    print_peer_builds(args.n, builds)
    if args.cold_start_only:
        return
    by_name = {row[0]: row for row in rows}
    ours_qps = by_name["dadavid float32"][3]
    for peer in ("hnswlib float32", "faiss HNSWFlat"):
        if peer in by_name:
            _, _, r, qps, _, _ = by_name[peer]
            print(f"ours float32 vs {peer}: {ours_qps / qps:.2f}x its queries/s at its recall "
                  f"{r:.3f} (goal: at least 1/1.2 = 0.83x)")
    ratio = by_name["dadavid int8"][4] / by_name["dadavid float32"][4]
    print(f"int8 bytes per vector: {ratio:.2f} of float32's (goal: a quarter)")

if __name__ == "__main__":
    main()
