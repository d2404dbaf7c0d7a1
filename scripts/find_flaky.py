"""Runs the Python suite (or chosen files or tests) several times, pinned to
chosen cores and optionally beside a CPU hog, and lists every test that
failed in any round: a test that passes on an idle machine and fails on a
busy small one fails CI by chance.

    python3 scripts/find_flaky.py [--rounds N] [--cores N|LIST] [--hog] [--jobs N]
                                  [--log-dir DIR] [test paths or ids...]

Each round is one run of scripts/run_pytest.py (the runner of `make test`,
with its pytest processes and its serial tests) under `taskset`, with the
already installed module of $PYTHON (as in the Makefile; default python3):
nothing is built. --cores takes a count (the first N cores this process may
use) or a list as taskset reads it ("0,1", "2-3"); by default every allowed
core. --hog runs one busy loop per chosen core, each pinned to its core, for
the whole run. --jobs is the number of pytest processes (default JOBS, else
the number of chosen cores). Each round's logs go to DIR/round-K (default
build/logs/flaky): run.log holds what the runner printed, pytest-N.log each
process's output.

The table at the end names each failing test, the rounds it failed in, and
the logs that show it; a round that failed without naming a test (a crashed
process, a collection error) is listed by its run.log. The exit status is 1
when anything failed, else 0.
"""

import argparse
import collections
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# pytest's short summary: "FAILED <id> - <reason>" or "ERROR <id> - ...".
SUMMARY = re.compile(r"^(FAILED|ERROR) (.+?)(?: - .*)?$")


def parse_cores(wanted):
    allowed = sorted(os.sched_getaffinity(0))
    if wanted is None:
        return allowed
    if wanted.isdigit():
        count = int(wanted)
        if not 0 < count <= len(allowed):
            sys.exit("--cores %s: this process may use %d cores" % (wanted, len(allowed)))
        return allowed[:count]
    cores = set()
    for part in wanted.split(","):
        low, _, high = part.partition("-")
        cores.update(range(int(low), int(high or low) + 1))
    return sorted(cores)


def start_hog(cores, python):
    """One busy loop per core, pinned to it."""
    return [subprocess.Popen(["taskset", "-c", str(core), python, "-c", "while True: pass"],
                             stdin=subprocess.DEVNULL) for core in cores]


def stop_hog(hog):
    for proc in hog:
        proc.kill()
    for proc in hog:
        proc.wait()


def failures_in(round_dir):
    """{test id: the logs of the round that report it}."""
    found = collections.defaultdict(set)
    for log in sorted(glob.glob(os.path.join(round_dir, "*.log"))):
        with open(log, errors="replace") as f:
            for line in f:
                m = SUMMARY.match(line.rstrip("\n"))
                # Only what names a test or a test file, not a test's own output.
                if m and ".py" in m.group(2):
                    found[m.group(2)].add(log)
    return found


def run_round(k, args, python, cores, log_dir):
    round_dir = os.path.join(log_dir, "round-%d" % k)
    shutil.rmtree(round_dir, ignore_errors=True)
    os.makedirs(round_dir)
    # The last recorded durations balance the processes as in `make test`.
    durations = os.path.join(ROOT, "build", "logs", "pytest-durations.json")
    if os.path.exists(durations):
        shutil.copy(durations, round_dir)
    cmd = ["taskset", "-c", ",".join(map(str, cores)), python,
           os.path.join(HERE, "run_pytest.py"), "--jobs", str(args.jobs),
           "--log-dir", round_dir, *args.paths]
    started = time.monotonic()
    with open(os.path.join(round_dir, "run.log"), "w") as out:
        # A session of its own, so that a stop of this script ends the
        # round's pytest processes and their children with it.
        proc = subprocess.Popen(cmd, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            status = proc.wait()
        except BaseException:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise
    return status, failures_in(round_dir), time.monotonic() - started, round_dir


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", help="a count, or a list such as 0,1 or 2-3")
    parser.add_argument("--hog", action="store_true", help="a busy loop on each chosen core")
    parser.add_argument("--jobs", type=int, help="pytest processes (default JOBS, else the cores)")
    parser.add_argument("--log-dir", default=os.path.join(ROOT, "build", "logs", "flaky"))
    parser.add_argument("paths", nargs="*", default=["tests/python"])
    args = parser.parse_args()
    python = os.environ.get("PYTHON", "python3")
    cores = parse_cores(args.cores)
    jobs = os.environ.get("JOBS", "")
    args.jobs = args.jobs or (int(jobs) if jobs.isdigit() and int(jobs) > 0 else len(cores))
    log_dir = os.path.abspath(args.log_dir)
    print("%d rounds of %s on cores %s, %d pytest processes%s, logs in %s"
          % (args.rounds, " ".join(args.paths), ",".join(map(str, cores)), args.jobs,
             ", beside a busy loop per core" if args.hog else "", log_dir), flush=True)

    # Ended by a signal, the script still stops what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    hog = start_hog(cores, python) if args.hog else []
    failed = collections.defaultdict(list)  # test id -> [(round, logs)]
    unnamed = []  # rounds that failed without naming a test
    try:
        for k in range(1, args.rounds + 1):
            status, found, took, round_dir = run_round(k, args, python, cores, log_dir)
            for test, logs in found.items():
                failed[test].append((k, sorted(logs)))
            if status != 0 and not found:
                unnamed.append((k, status, os.path.join(round_dir, "run.log")))
            outcome = "passed" if status == 0 else "failed (exit %d), %d tests named" % (
                status, len(found))
            print("round %d/%d: %s in %.0f s" % (k, args.rounds, outcome, took), flush=True)
    finally:
        stop_hog(hog)

    if not failed and not unnamed:
        print("no test failed in %d rounds" % args.rounds)
        return 0
    print("\n%-8s %s" % ("failed", "test, then the logs that show it"))
    for test, rounds in sorted(failed.items(), key=lambda item: (-len(item[1]), item[0])):
        print("%d/%-6d %s" % (len(rounds), args.rounds, test))
        for k, logs in rounds:
            print("           round %d: %s" % (k, " ".join(logs)))
    for k, status, log in unnamed:
        print("round %d failed (exit %d) without naming a test: %s" % (k, status, log))
    return 1


if __name__ == "__main__":
    sys.exit(main())
