#!/usr/bin/env bash
# Runs the web application's unit tests (Vitest), then the end-to-end run in
# headless Chromium against the real backend, then the page inside the real
# shell window under Xvfb.
# Usage: test-frontend.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# The runs below change folders: a relative build folder is taken from here.
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
app="$root/frontend"

bash "$root/scripts/build-frontend.sh" || { echo "frontend: 0 passed, 1 failed"; exit 1; }

status=0
# The unit tests include the check that every route the page calls exists in the
# backend; it reads the backend's route table through the backend's interpreter.
(cd "$app" && ORVEN_BACKEND_PYTHON="$build/backend/_internal/bin/python" npx vitest run) || status=1

# The page runs: each scenario file runs against a backend of its own in a network
# namespace of its own, so on a machine with cores to spare the files are dealt out
# to a few runs side by side. Each run's output is shown whole when it ends.
e2e_runs() {
  local shards=1 files i logs status=0
  [ "$(nproc)" -ge 6 ] && shards=3
  mapfile -t files < <(cd "$app/e2e/scenarios" && ls -1 *.mjs | sort)
  [ ${#files[@]} -gt 0 ] || { echo "e2e: no scenario files"; return 1; }
  [ ${#files[@]} -lt "$shards" ] && shards=${#files[@]}
  logs=$(mktemp -d)
  for ((i = 0; i < shards; i++)); do
    local mine=()
    for ((j = i; j < ${#files[@]}; j += shards)); do mine+=("${files[j]}"); done
    ( cd "$app" && node e2e/run.mjs "$build" "${mine[@]}" >"$logs/$i.log" 2>&1; echo $? >"$logs/$i.status" ) &
  done
  wait
  for ((i = 0; i < shards; i++)); do
    echo "--- page runs, part $((i + 1)) of $shards"
    cat "$logs/$i.log"
    [ "$(cat "$logs/$i.status" 2>/dev/null)" = 0 ] || status=1
  done
  rm -rf "$logs"
  return $status
}
if [ -f "$app/e2e/run.mjs" ]; then
  e2e_runs || status=1
fi

# The shared chart, column and filter pieces on a test-only page, against the real backend.
if [ -f "$app/e2e/pieces/pieces.mjs" ]; then
  (cd "$app" && node e2e/pieces/pieces.mjs "$build") || status=1
fi

# The same page inside the real shell window, once the build has the shell.
if [ -x "$build/orven" ]; then
  bash "$app/e2e/shell-window.sh" "$build" || status=1
fi
exit $status
