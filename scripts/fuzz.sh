#!/usr/bin/env bash
# Builds the fuzzers (the expression parser, the statement parser, the whole
# query entry, the CSV and JSON Lines input readers and the script reading of
# IMPORT DATABASE) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in a build directory of its own, and runs each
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
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDADAVID_FUZZ=ON -DDADAVID_BUILD_TESTS=OFF -DDADAVID_BUILD_BENCH=OFF \
  -DDADAVID_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target expr_parser_fuzz statement_parser_fuzz query_entry_fuzz \
  csv_input_fuzz jsonl_input_fuzz import_scripts_fuzz -j "${JOBS:-4}"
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

# The time is split in six; the whole entry gets 2 seconds per input.
sixth=$(( seconds / 6 ))
(( sixth > 0 )) || sixth=1
last=$(( seconds - 5 * sixth ))
(( last > 0 )) || last=1
run_fuzzer expr_parser_fuzz "$sixth" 10 4096 expr.dict expr
run_fuzzer statement_parser_fuzz "$sixth" 10 4096 statement.dict statement
run_fuzzer csv_input_fuzz "$sixth" 10 8192 csv.dict csv
run_fuzzer jsonl_input_fuzz "$sixth" 10 8192 json.dict jsonl
run_fuzzer import_scripts_fuzz "$sixth" 10 8192 statement.dict import statement
run_fuzzer query_entry_fuzz "$last" 2 8192 statement.dict statement expr
