#!/usr/bin/env bash
# The linters and the type checkers: ruff and mypy over the backend, TypeScript and ESLint
# over the page, and the page's generated client against the backend's routes. They run
# side by side; each one's output is shown whole once all have ended.
# A finding fails the step, and so does a checker that is missing or did not run, so
# the step never passes without having checked.
# Usage: check.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ORVEN_BUILD_DIR:-$root/build}}
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
# A build folder not made yet still names a place outside the page's folder, where ESLint
# runs: its cache must not land inside the source tree.
case $build in /*) ;; *) build=$PWD/$build ;; esac
python=$build/backend/_internal/bin/python
# Caches live beside the interpreter's environment, outside the source tree.
cache=$build/backend/_internal/check-caches
standins=$root/tests/standins

ruff() {
  cd "$root/backend" && "$python" -m ruff check --cache-dir "$cache/ruff" \
    orven_backend tests "$standins/standin_engine.py" "$standins/file_server.py" \
    "$standins/loopback.py"
}
mypy() {
  cd "$root/backend" && "$python" -m mypy --cache-dir "$cache/mypy"
}
tsc() {
  cd "$root/frontend" && ./node_modules/.bin/tsc -b
}
# The page's generated client against a fresh generation from the backend's API
# description (written by the backend's install step): a stale client fails here.
client() {
  cd "$root/frontend" && node tools/gen-client.mjs --check "$build/backend/openapi.json"
}
eslint() {
  cd "$root/frontend" &&
    ./node_modules/.bin/eslint --cache --cache-strategy content --cache-location "$cache/eslint/" --max-warnings 0 .
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
names=(ruff mypy tsc client eslint)
for name in "${names[@]}"; do
  ( "$name" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.status" ) &
done
wait

status=0
for name in "${names[@]}"; do
  result=$(cat "$logs/$name.status" 2>/dev/null)
  if [ "$result" = 0 ]; then
    echo "--- $name: no findings"
  else
    echo "--- $name FAILED (exit ${result:-none}):"
    status=1
  fi
  cat "$logs/$name.log"
done
exit $status
