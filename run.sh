#!/usr/bin/env bash
# Builds Korvane (installing what the build needs) and runs it with the given arguments.
set -euo pipefail
KORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$KORVANE_ROOT/scripts/deps.sh"
korvane_install_packages build
korvane_build "$KORVANE_ROOT/build"
exec "$KORVANE_ROOT/build/shell/korvane" "$@"
