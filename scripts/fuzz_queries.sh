#!/usr/bin/env bash
# The differential query fuzzer (tests/fuzz_queries/fuzz.py) on fresh seeds
# for SECONDS (default 600), with the speed check on: a fast path much
# slower than the plain pipeline fails too. Each failure is printed as it is
# found, with its seed, shrunk graph, query and plans; the status is 1 when
# there was one. Further options go to fuzz.py (--timeout, --queries, ...).
#
#   scripts/fuzz_queries.sh [SECONDS] [fuzz.py options]    (PYTHON as in the Makefile)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "${PYTHON:-python3}" "$here/tests/fuzz_queries/fuzz.py" --seconds "$seconds" --check-speed "$@"
