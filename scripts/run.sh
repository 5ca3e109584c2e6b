#!/usr/bin/env bash
# Installs, builds and starts ORVEN on this desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEN_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
exec "$build/orven"
