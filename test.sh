#!/usr/bin/env bash
# Builds Korvane and every test (installing what they need) and runs the whole test suite.
# Extra arguments go to ctest, e.g. ./test.sh -R Cpu
set -euo pipefail
KORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$KORVANE_ROOT/scripts/deps.sh"
korvane_install_packages test
korvane_build "$KORVANE_ROOT/build"
if [ ! -x "$KORVANE_ROOT/build/tests/korvane_tests" ]; then
  echo "korvane: the test program was not built (GoogleTest, libgtest-dev, is missing)" >&2
  exit 1
fi
cd "$KORVANE_ROOT/build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
