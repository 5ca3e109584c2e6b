#!/usr/bin/env bash
# Installs, builds and runs every test suite. Exits non-zero when any suite
# fails; the last line counts the suites.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEN_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh" || { echo "build failed"; echo "suites: 0 passed, 1 failed"; exit 1; }

passed=0; failed=0
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== $name FAILED"; fi
}

suite shell ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE e2e
# Each end-to-end run drives a real window, a web process and a backend, so
# only a few run side by side; one that a loaded machine made miss a paint or
# a click gets a second run.
suite shell-e2e ctest --test-dir "$build" --output-on-failure -j3 -L e2e --repeat until-pass:2
for s in "$root"/scripts/test-*.sh; do
  [ -f "$s" ] || continue
  suite "$(basename "$s" .sh)" bash "$s" "$build"
done

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
