"""Decode speed of our Parquet reader against pyarrow's read_table.

Writes one million relationship rows (the columns EXPORT writes: _from, _to,
_type, a weight and a text property) with pyarrow, uncompressed and snappy,
and takes our writer's own file; then, alternating the order, times
pyarrow.parquet.read_table and the bench_parquet_decode program (our reader
into columnar batches, the same work) on each, and prints medians and
ratios. Run from the repository root after building bench_parquet_decode:

  python3 bench/bench_parquet_read.py [build dir] [rounds]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import pyarrow as pa
import pyarrow.parquet as pq

N = 1_000_000


def pyarrow_table():
    i = pa.array(range(N), pa.int64())
    import pyarrow.compute as pc
    return pa.table({
        "_from": pc.remainder(i, 50000),
        "_to": pc.remainder(pc.multiply(i, 7919), 50000),
        "_type": pa.array(["LIKES" if k % 3 == 0 else "KNOWS" for k in range(N)]),
        "w": pc.multiply(pc.cast(i, pa.float64()), 0.001),
        "tag": pa.array(["t%d" % (k % 1000) for k in range(N)]),
    })


def ours(binary, path, name):
    env = dict(os.environ, DADAVID_BENCH_PARQUET=path)
    out = subprocess.run([binary, "--benchmark_filter=BM_DecodeBatches", "--benchmark_format=json",
                          "--benchmark_repetitions=1", "--benchmark_min_time=0.5"],
                         env=env, capture_output=True, text=True, check=True).stdout
    runs = json.loads(out)["benchmarks"]
    return runs[0]["real_time"] / 1000.0  # ms -> s


def theirs(path):
    start = time.perf_counter()
    table = pq.read_table(path)
    elapsed = time.perf_counter() - start
    assert table.num_rows == N
    return elapsed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binary = os.path.join(build, "bench", "bench_parquet_decode")
    with tempfile.TemporaryDirectory() as tmp:
        files = {}
        table = pyarrow_table()
        for codec in ("none", "snappy"):
            files["pyarrow " + codec] = os.path.join(tmp, codec + ".parquet")
            pq.write_table(table, files["pyarrow " + codec], compression=codec)
        # Our writer's file: the benchmark program writes it when no file is named.
        own = os.path.join(tempfile.gettempdir(), "dadavid-bench-edges.parquet")
        subprocess.run([binary, "--benchmark_filter=BM_DecodeBatches", "--benchmark_min_time=0.01"],
                       env=dict(os.environ, DADAVID_BENCH_PARQUET=""), capture_output=True,
                       check=True)
        files["ours"] = own
        print("Parquet decode of %d relationship rows (medians of %d rounds; the machine is shared,"
              " so compare the ratios)" % (N, rounds))
        print("%-16s %12s %12s %8s" % ("file", "ours (s)", "pyarrow (s)", "ratio"))
        for name, path in files.items():
            a, b = [], []
            for r in range(rounds):
                if r % 2:
                    b.append(theirs(path))
                    a.append(ours(binary, path, name))
                else:
                    a.append(ours(binary, path, name))
                    b.append(theirs(path))
            ma, mb = statistics.median(a), statistics.median(b)
            print("%-16s %12.3f %12.3f %8.2f" % (name, ma, mb, ma / mb))


if __name__ == "__main__":
    main()
