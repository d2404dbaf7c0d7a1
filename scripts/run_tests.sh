#!/usr/bin/env bash
# The test runs of `make test`, once the C++ tree and the module are built:
# ctest, the Python suite (scripts/run_pytest.py), then the fuzzers. The
# fuzzers' tree builds meanwhile at a lower priority, so its compilations
# take only the cores the tests leave idle. Stops with the first failing
# stage's status; the fuzz build's failure counts too.
#
#   scripts/run_tests.sh [fuzz seconds]    (BUILD_DIR, JOBS, PYTHON as in the Makefile)
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc)}"
python="${PYTHON:-python3}"
seconds="${1:-60}"

# A process group of its own, so that whatever ends this script (a failed
# stage, Ctrl-C) ends the build's compilers with it.
setsid nice -n 10 bash "$here/scripts/fuzz.sh" --build-only &
fuzz_build=$!
trap 'kill -- "-$fuzz_build" 2>/dev/null; wait "$fuzz_build" 2>/dev/null' EXIT

# ctest's line per test goes to its log; a failure prints the log's end,
# which holds the failing tests' output and their list.
source "$here/scripts/step.sh"
log_dir="${STEP_LOG_DIR:-$build/logs}"
step ctest "running the C++ tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" || exit $?
grep -E "tests passed|Total Test time" "$log_dir/ctest.log"
"$python" "$here/scripts/run_pytest.py" --jobs "$jobs" --log-dir "$log_dir" || exit $?
wait "$fuzz_build" || exit $?
trap - EXIT
bash "$here/scripts/fuzz.sh" --run-only "$seconds"
