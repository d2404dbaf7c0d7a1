#!/usr/bin/env bash
# Installs what the build and the tests need, and only what is missing:
# C and C++ libraries from Debian, Python tools from PyPI. Safe to run again.
# With --bench it also installs the benchmarks' yardsticks (bench/requirements.txt).
# Prints one line per step; the installers' output goes to logs under
# $STEP_LOG_DIR (scripts/step.sh). $PYTHON names the interpreter (python3).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python="${PYTHON:-python3}"
export STEP_LOG_DIR="${STEP_LOG_DIR:-$here/build/logs}"
source "$here/scripts/step.sh"

debian_packages=(
  build-essential pkg-config ccache clang clang-format
  liblmdb-dev libgraphblas-dev libzstd-dev libre2-dev libicu-dev libstemmer-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev nlohmann-json3-dev unicode-data
  tzdata
  zlib1g-dev libsnappy-dev liblz4-dev libbrotli-dev
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
    sudo -v # asks for the password here, not inside the log
  fi
  install_debian() {
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
  }
  step debian "installing ${#missing[@]} Debian packages" install_debian
fi

step python-tools "installing Python tools" \
  "$python" -m pip install --disable-pip-version-check -r "$here/requirements-dev.txt"
if [ "${1:-}" = "--bench" ]; then
  step bench-tools "installing the benchmarks' Python packages" \
    "$python" -m pip install --disable-pip-version-check -r "$here/bench/requirements.txt"
fi
