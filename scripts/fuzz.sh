#!/usr/bin/env bash
# Builds the fuzzers (the expression parser, the statement parser, the whole
# query entry, the CSV and JSON Lines input readers, the script reading of
# IMPORT DATABASE and the Parquet reader) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own, and runs each
# on a copy of its seed corpus, the given number of seconds (default 60)
# split evenly between them. The targets run side by side, as many at once
# as there are jobs (JOBS, default the number of cores), so each still gets
# its whole share of a core while the wall time shrinks; each one's output
# goes to a log of its own (fuzz-<target>.log beside the steps' logs) and one
# line per target says how it ended. Exits non-zero on any crash, leak,
# sanitizer report or timeout, printing the end of that target's log; the
# input that caused it is left under the build directory's fuzz-artifacts/.
#
#   scripts/fuzz.sh [seconds]     (FUZZ_BUILD_DIR overrides the build directory)
#   scripts/fuzz.sh --build-only  (the tree only; the test command builds it
#                                  while the other tests run)
#   scripts/fuzz.sh --run-only [seconds]
set -euo pipefail

stage=all
case "${1:-}" in
  --build-only) stage=build; shift ;;
  --run-only) stage=run; shift ;;
esac
seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 and line tables only: the sanitizers' reports keep their file and line,
# and the tree compiles in a fraction of the time -O2 -g takes.
optimize="-O1 -gline-tables-only -DNDEBUG"
export STEP_LOG_DIR="${STEP_LOG_DIR:-$build/logs}"
source "$here/scripts/step.sh"

if [ "$stage" != run ]; then
  step fuzz-configure "configuring the fuzzers' tree" \
    env CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDADAVID_FUZZ=ON -DDADAVID_BUILD_TESTS=OFF -DDADAVID_BUILD_BENCH=OFF \
    -DDADAVID_BUILD_EXAMPLES=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimize" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  step fuzz-build "building the fuzzers" \
    cmake --build "$build" --target expr_parser_fuzz statement_parser_fuzz query_entry_fuzz \
    csv_input_fuzz jsonl_input_fuzz import_scripts_fuzz parquet_reader_fuzz parquet_seeds \
    -j "${JOBS:-4}"
fi
[ "$stage" != build ] || exit 0
mkdir -p "$build/fuzz-artifacts"

# The Parquet seeds are made now: files of our own writer, and, when pyarrow
# is installed, the small fixtures of the reader tests in every encoding.
parquet_seeds="$(mktemp -d)"
trap 'rm -rf "$parquet_seeds"' EXIT
"$build/fuzz/parquet_seeds" "$parquet_seeds"
python3 "$here/tests/cpp/io/parquet/oracle.py" make "$parquet_seeds/pyarrow" >/dev/null 2>&1 &&
  cp "$parquet_seeds"/pyarrow/*.parquet "$parquet_seeds"/ || true
rm -rf "$parquet_seeds/pyarrow"

# run_fuzzer <target> <seconds> <per-input timeout> <max length> <dictionary or -> <corpus folders...>
# A corpus folder is under fuzz/corpus, or an absolute path. The fuzzer's
# output goes to its log.
run_fuzzer() {
  local target=$1 secs=$2 timeout=$3 max_len=$4 dict=$5 corpus status=0 dict_flag=()
  shift 5
  corpus="$(mktemp -d)"
  for folder in "$@"; do
    [[ $folder == /* ]] || folder="$here/fuzz/corpus/$folder"
    cp "$folder"/* "$corpus"/
  done
  [[ $dict == - ]] || dict_flag=(-dict="$here/fuzz/$dict")
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/$target" "$corpus" "${dict_flag[@]}" \
    -max_total_time="$secs" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=4096 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" -print_final_stats=1 \
    >"$STEP_LOG_DIR/fuzz-$target.log" 2>&1 </dev/null || status=$?
  rm -rf "$corpus"
  return "$status"
}

# report <target> <status>: the target's line, and the end of its log when it failed.
report() {
  local target=$1 status=$2 log="$STEP_LOG_DIR/fuzz-$1.log" runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$status" -eq 0 ]; then
    echo "fuzzed $target: ${runs:-?} inputs, no fault"
  else
    {
      echo "failed: fuzzing $target (status $status); the last lines of its log:"
      tail -n 60 "$log"
      echo "the whole log: $log"
    } >&2
  fi
}

# The time is split in seven; the whole entry gets 2 seconds per input.
share=$(( seconds / 7 ))
(( share > 0 )) || share=1
last=$(( seconds - 6 * share ))
(( last > 0 )) || last=1
runs=(
  "expr_parser_fuzz $share 10 4096 expr.dict expr"
  "statement_parser_fuzz $share 10 4096 statement.dict statement"
  "csv_input_fuzz $share 10 8192 csv.dict csv"
  "jsonl_input_fuzz $share 10 8192 json.dict jsonl"
  "import_scripts_fuzz $share 10 8192 statement.dict import statement"
  "parquet_reader_fuzz $share 10 32768 - $parquet_seeds"
  "query_entry_fuzz $last 2 8192 statement.dict statement expr"
)
slots="${JOBS:-$(nproc)}"
(( slots > 0 )) || slots=1
echo "fuzzing ${#runs[@]} targets, $seconds s in all, up to $slots at once"
declare -A target_of=()
failed=0
# finish_one: waits for the next fuzzer to end and reports it.
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  report "${target_of[$pid]}" "$status"
  (( status == 0 )) || failed=1
  unset "target_of[$pid]"
}
for run in "${runs[@]}"; do
  read -r -a args <<<"$run"
  (( ${#target_of[@]} < slots )) || finish_one
  run_fuzzer "${args[@]}" &
  target_of[$!]="${args[0]}"
done
while (( ${#target_of[@]} > 0 )); do finish_one; done
exit "$failed"
