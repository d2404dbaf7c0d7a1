#!/usr/bin/env bash
# Installs what the build and the tests need, and only what is missing:
# C and C++ libraries from Debian, Python tools from PyPI. Safe to run again.
# With --bench it also installs the benchmarks' yardsticks (bench/requirements.txt).
set -euo pipefail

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
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python3 -m pip install -q --disable-pip-version-check -r "$here/requirements-dev.txt"
if [ "${1:-}" = "--bench" ]; then
  python3 -m pip install -q --disable-pip-version-check -r "$here/bench/requirements.txt"
fi
