#!/usr/bin/env bash
# Builds the Cypher fuzzers (the expression parser and the statement parser)
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of its own, and runs each on a copy of its seed corpus, the given
# number of seconds (default 60) split evenly between them. Exits non-zero
# on any crash, leak, sanitizer report or timeout; the input that caused it
# is left under the build directory's fuzz-artifacts/.
#
#   scripts/fuzz.sh [seconds]     (FUZZ_BUILD_DIR overrides the build directory)
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDADAVID_FUZZ=ON -DDADAVID_BUILD_TESTS=OFF -DDADAVID_BUILD_BENCH=OFF \
  -DDADAVID_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target expr_parser_fuzz statement_parser_fuzz -j "${JOBS:-4}"
mkdir -p "$build/fuzz-artifacts"

# run_fuzzer <target> <corpus folder> <dictionary> <seconds>
run_fuzzer() {
  local corpus status=0
  corpus="$(mktemp -d)"
  cp "$here/fuzz/corpus/$2"/* "$corpus"/
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/$1" "$corpus" -dict="$here/fuzz/$3" \
    -max_total_time="$4" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-artifacts/$1-" -print_final_stats=1 || status=$?
  rm -rf "$corpus"
  return "$status"
}

first=$(( seconds / 2 ))
(( first > 0 )) || first=1
second=$(( seconds - first ))
(( second > 0 )) || second=1
run_fuzzer expr_parser_fuzz expr expr.dict "$first"
run_fuzzer statement_parser_fuzz statement statement.dict "$second"
