#!/usr/bin/env bash
# One line per set-up step: the step's message is printed, the command's own
# output (installers, CMake, compilers) goes to a log of its own under
# $STEP_LOG_DIR (default build/logs). On failure the log's last lines and its
# path are printed and the command's status is returned.
#
#   scripts/step.sh <log name> <message> <command...>
# or, sourced, the function `step` with the same arguments.

step() {
  local name=$1 message=$2 status=0 log
  shift 2
  log="${STEP_LOG_DIR:-build/logs}/$name.log"
  mkdir -p "$(dirname "$log")"
  echo "$message"
  "$@" >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "failed: $message (status $status); the last lines of its log:"
      tail -n 40 "$log"
      echo "the whole log: $log"
    } >&2
  fi
  return "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  step "$@"
fi
