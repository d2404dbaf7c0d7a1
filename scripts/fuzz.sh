#!/usr/bin/env bash
# Builds the Cypher fuzzers (the expression parser, the statement parser and
# the whole query entry) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own, and runs each
# on a copy of its seed corpus, the given number of seconds (default 60)
# split evenly between them. Exits non-zero
# on any crash, leak, sanitizer report or timeout; the input that caused it
# is left under the build directory's fuzz-artifacts/.
#
#   scripts/fuzz.sh [seconds]     (FUZZ_BUILD_DIR overrides the build directory)
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 and line tables only: the sanitizers' reports keep their file and line,
# and the tree compiles in a fraction of the time -O2 -g takes.
optimize="-O1 -gline-tables-only -DNDEBUG"
export STEP_LOG_DIR="${STEP_LOG_DIR:-$build/logs}"
source "$here/scripts/step.sh"

step fuzz-configure "configuring the fuzzers' tree" \
  env CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDADAVID_FUZZ=ON -DDADAVID_BUILD_TESTS=OFF -DDADAVID_BUILD_BENCH=OFF \
  -DDADAVID_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimize" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
step fuzz-build "building the fuzzers" \
  cmake --build "$build" --target expr_parser_fuzz statement_parser_fuzz query_entry_fuzz -j "${JOBS:-4}"
mkdir -p "$build/fuzz-artifacts"

# run_fuzzer <target> <seconds> <per-input timeout> <max length> <dictionary> <corpus folders...>
run_fuzzer() {
  local target=$1 secs=$2 timeout=$3 max_len=$4 dict=$5 corpus status=0
  shift 5
  corpus="$(mktemp -d)"
  for folder in "$@"; do cp "$here/fuzz/corpus/$folder"/* "$corpus"/; done
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/$target" "$corpus" -dict="$here/fuzz/$dict" \
    -max_total_time="$secs" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" -print_final_stats=1 || status=$?
  rm -rf "$corpus"
  return "$status"
}

# The time is split in three; the whole entry gets 2 seconds per input.
third=$(( seconds / 3 ))
(( third > 0 )) || third=1
last=$(( seconds - 2 * third ))
(( last > 0 )) || last=1
run_fuzzer expr_parser_fuzz "$third" 10 4096 expr.dict expr
run_fuzzer statement_parser_fuzz "$third" 10 4096 statement.dict statement
run_fuzzer query_entry_fuzz "$last" 2 8192 statement.dict statement expr
