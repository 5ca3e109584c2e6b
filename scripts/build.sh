#!/usr/bin/env bash
# Installs what is missing, then builds all three programs into build/ (the
# install tree: build/orven, build/backend/orven-backend, ...).
#
# After the system packages, the three builds run side by side: the backend's
# environment and the web application mostly wait on downloads while the shell
# compiles. Each one's output is kept and shown whole once all have ended,
# a failed one last, so the end of the output names what broke.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEN_BUILD_DIR:-$root/build}

bash "$root/scripts/install-system-deps.sh" || exit 1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

part() {
  local name=$1; shift
  ( "$@" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.status" ) &
}

shell_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" &&
    cmake --build "$build" -j"$(nproc)"
}

mkdir -p "$build"
names=()
if [ -f "$root/scripts/setup-backend.sh" ]; then
  part backend bash "$root/scripts/setup-backend.sh" "$build"; names+=(backend)
fi
if [ -f "$root/scripts/build-frontend.sh" ]; then
  part frontend bash "$root/scripts/build-frontend.sh"; names+=(frontend)
fi
part shell shell_build; names+=(shell)
wait

failed=()
for name in "${names[@]}"; do
  status=$(cat "$logs/$name.status" 2>/dev/null)
  if [ "$status" = 0 ]; then
    echo "=== build: $name"
    cat "$logs/$name.log"
  else
    failed+=("$name")
  fi
done
for name in "${failed[@]}"; do
  echo "=== build: $name FAILED"
  cat "$logs/$name.log"
done
[ ${#failed[@]} -eq 0 ] || { echo "build failed: ${failed[*]}"; exit 1; }
