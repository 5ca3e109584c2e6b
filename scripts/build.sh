#!/usr/bin/env bash
# Installs what is missing, then builds all three programs into build/ (the
# install tree: build/orven, build/backend/orven-backend, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEN_BUILD_DIR:-$root/build}

bash "$root/scripts/install-system-deps.sh"
if [ -f "$root/scripts/setup-backend.sh" ]; then
  bash "$root/scripts/setup-backend.sh" "$build"
fi
if [ -f "$root/scripts/build-frontend.sh" ]; then
  bash "$root/scripts/build-frontend.sh"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j"$(nproc)"
