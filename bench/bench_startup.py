#!/usr/bin/env python3
"""What starting the engine costs: importing the module, opening a first and
a second database (the first starts the worker pool, the background worker
and the calling thread's thread team), setting a larger thread count, and
the threads, address space and resident memory the process holds after
the second open.

Each measurement is a fresh child process (a module is imported once per
process), pinned to 1, 4 and all cores in turn (the thread counts follow
the cores). With --against, the module found in that directory is measured
in the same rounds, and the table adds each median's ratio to its median.
The order of the runs alternates between rounds; the table shows medians.

    bench_startup.py [--rounds R] [--against <dir holding another dadavid>]"""
import argparse
import json
import os
import statistics
import subprocess
import sys

from pinning import pinned

CHILD = r"""
import json, tempfile, time
t0 = time.perf_counter()
import dadavid
t1 = time.perf_counter()
first = dadavid.DadavID(tempfile.mkdtemp())
t2 = time.perf_counter()
second = dadavid.DadavID(tempfile.mkdtemp())
t3 = time.perf_counter()
status = open("/proc/self/status").read()
field = lambda name: int(status.split(name + ":")[1].split()[0])
threads, vm_kb, rss_kb = field("Threads"), field("VmSize"), field("VmRSS")
t4 = time.perf_counter()
first.set_thread_count(16)
t5 = time.perf_counter()
print(json.dumps({"import": t1 - t0, "first open": t2 - t1, "second open": t3 - t2,
                  "set_thread_count(16)": t5 - t4, "threads": threads,
                  "VmSize MiB": vm_kb >> 10, "VmRSS MiB": rss_kb >> 10}))
"""

TIMES = ("import", "first open", "second open", "set_thread_count(16)")
COUNTS = ("threads", "VmSize MiB", "VmRSS MiB")


def measure(cpus, module_dir):
    command, env = pinned([sys.executable, "-c", CHILD], cpus)
    if module_dir:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--against", help="a directory holding the module to compare with")
    args = ap.parse_args()
    cores = (1, 4, None) if (os.cpu_count() or 1) > 4 else (1, None)
    modules = (None, args.against) if args.against else (None,)
    plan = [(c, m) for c in cores for m in modules]
    runs = {p: [] for p in plan}
    for r in range(args.rounds):
        for p in plan if r % 2 == 0 else reversed(plan):
            runs[p].append(measure(*p))
    median = lambda p, k: statistics.median(x[k] for x in runs[p])
    label = lambda c: "all (%d)" % os.cpu_count() if c is None else str(c)
    print(f"{'cores':<10}{'module':<10}" + "".join(f"{k + ' ms':>24}" for k in TIMES) +
          "".join(f"{k:>12}" for k in COUNTS))
    for c, m in plan:
        row = f"{label(c):<10}{'against' if m else 'this':<10}"
        row += "".join(f"{median((c, m), k) * 1e3:>24.2f}" for k in TIMES)
        row += "".join(f"{median((c, m), k):>12.0f}" for k in COUNTS)
        print(row)
        if m:
            ratio = lambda k: median((c, None), k) / max(median((c, m), k), 1e-9)
            row = f"{'':<10}{'ratio':<10}" + "".join(f"{ratio(k):>24.2f}" for k in TIMES)
            print(row + "".join(f"{ratio(k):>12.2f}" for k in COUNTS))


if __name__ == "__main__":
    main()
