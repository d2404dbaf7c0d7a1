#!/usr/bin/env bash
# Times the README's two commands the way a newcomer meets them: a fresh
# clone of the given revision (default HEAD), an empty compiler cache, then
# `make demo`, then `make test`, then a second `make test` after a one-line
# code change to one source file. Prints wall-clock and CPU seconds (user + sys)
# of each stage and the compiler cache's hits. The module is installed into
# a private virtual environment, so the Python packages of the machine are
# left as they are.
#
#   scripts/measure_build.sh [revision]
#   CORES=0,1 JOBS=2 scripts/measure_build.sh     (pin to two cores)
#
# KEEP=1 keeps the clone. TOUCH names the source file of the second run.
set -euo pipefail

rev="${1:-HEAD}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
export JOBS="${JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"
export CCACHE_DIR="$work/ccache"
touch_file="${TOUCH:-src/cypher/exec/statement/read_query.cpp}"
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")

git clone -q "$here" "$work/repo"
git -C "$work/repo" checkout -q "$rev"
python3 -m venv --system-site-packages "$work/venv"
export PATH="$work/venv/bin:$PATH"
export PYTHON="$work/venv/bin/python"
ccache -z >/dev/null

# stage <name> <make arguments...>: one timed make run and the cache's answer.
stage() {
  local name=$1 times
  shift
  times="$work/time-$name"
  "${pin[@]}" /usr/bin/time -o "$times" -f "%e %U %S" make -C "$work/repo" "$@" >"$work/log-$name" 2>&1 \
    || { echo "$name failed; log: $work/log-$name"; tail -n 30 "$work/log-$name"; exit 1; }
  read -r wall user sys <"$times"
  printf '%-16s %8.0f s wall %8.0f CPU-s   ccache %s\n' "$name" "$wall" "$(echo "$user + $sys" | bc)" \
    "$(ccache --print-stats | awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m=$2} END{printf "%d hits %d misses", h, m}')"
  ccache -z >/dev/null
}

echo "clone of $(git -C "$work/repo" rev-parse --short HEAD) in $work, JOBS=$JOBS ${CORES:+cores $CORES}"
stage demo demo
stage test test
# A code line, not a comment: the compiler cache would answer a comment from
# the preprocessed text, and the file would not really compile again.
echo 'static_assert(true, "one changed line");' >>"$work/repo/$touch_file"
stage test-again test
[ -n "${KEEP:-}" ] || rm -rf "$work"
