#!/usr/bin/env bash
# Runs the web application's tests: the unit tests (Vitest), the end-to-end run of the
# built page in headless Chromium against the real backend (with the shared chart,
# column and filter pieces on a test-only page), then the page inside the real shell
# window under Xvfb.
# Usage: test-frontend.sh BUILD_DIR [unit|pages|window]   (no part: all three in turn)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
part=${2:-all}
# The runs below change folders: a relative build folder is taken from here.
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
app="$root/frontend"

bash "$root/scripts/build-frontend.sh" || { echo "frontend: 0 passed, 1 failed"; exit 1; }

unit() {
  # The unit tests include the check that every route the page calls exists in the
  # backend; it reads the backend's route table through the backend's interpreter.
  (cd "$app" && ORVEN_BACKEND_PYTHON="$build/backend/_internal/bin/python" npx vitest run)
}

# The page runs: each scenario file runs against a backend of its own, and each runner
# in a network namespace of its own, so several runners take files from one queue,
# longest first (see e2e/run.mjs); the shared pieces' page runs beside them. A runner
# spends most of its time waiting for the page and the backend (two side by side used
# little more than one core between them), but the page runs share the machine with the
# backend suite, and at three runners for every four cores the pieces' waits ran out
# under that load; so there is one for every two cores (six on eight cores, with each
# runner starting its next backend beside its current file, were no quicker under a
# load of 50 and lost two files to timeouts). ORVEN_E2E_RUNNERS sets another
# number. The pieces' output is shown whole when all
# have ended.
pages() {
  local shards logs status=0
  shards=${ORVEN_E2E_RUNNERS:-$(( $(nproc) / 2 ))}
  [ "$shards" -ge 1 ] 2>/dev/null || shards=1
  logs=$(mktemp -d)
  if [ -f "$app/e2e/pieces/pieces.mjs" ]; then
    ( cd "$app" && node e2e/pieces/pieces.mjs "$build" >"$logs/pieces.log" 2>&1; echo $? >"$logs/pieces.status" ) &
  fi
  echo "--- page runs, $shards runners"
  (cd "$app" && ORVEN_E2E_FAILED_FILES="$logs/failed" node e2e/run.mjs "$build" --shards "$shards")
  local runs=$?
  wait
  if [ -f "$logs/pieces.log" ]; then
    echo "--- the shared pieces"
    cat "$logs/pieces.log"
    # Like a scenario file, the pieces get one more run when they failed, named here.
    if [ "$(cat "$logs/pieces.status" 2>/dev/null)" != 0 ]; then
      echo "--- retried: the shared pieces"
      if (cd "$app" && node e2e/pieces/pieces.mjs "$build"); then
        echo "e2e shared pieces (passed on the second run)" >>"${ORVEN_RETRIED_LOG:-/dev/null}"
      else
        echo "e2e shared pieces (failed again)" >>"${ORVEN_RETRIED_LOG:-/dev/null}"
        status=1
      fi
    fi
  fi
  # A scenario file that failed gets one more run on a backend of its own, because a
  # loaded machine can starve a page of its paint or its answer; the runs pass only
  # when every failed file was named and passed its second run. Each retry is named
  # here and in the whole run's list of retries, so a flaky run shows.
  if [ "$runs" != 0 ]; then
    if [ ! -s "$logs/failed" ]; then
      status=1
    else
      local file
      while read -r file; do
        echo "--- retried: page runs of $file"
        if (cd "$app" && node e2e/run.mjs "$build" "$file"); then
          echo "e2e page runs: $file (passed on the second run)" >>"${ORVEN_RETRIED_LOG:-/dev/null}"
        else
          echo "e2e page runs: $file (failed again)" >>"${ORVEN_RETRIED_LOG:-/dev/null}"
          status=1
        fi
      done < <(sort -u "$logs/failed")
    fi
  fi
  rm -rf "$logs"
  return $status
}

# The same page inside the real shell window, once the build has the shell.
window() {
  [ -x "$build/orven" ] || return 0
  bash "$app/e2e/shell-window.sh" "$build"
}

case "$part" in
  unit) unit ;;
  pages) pages ;;
  window) window ;;
  all)
    status=0
    unit || status=1
    pages || status=1
    window || status=1
    exit $status
    ;;
  *) echo "usage: test-frontend.sh BUILD_DIR [unit|pages|window]"; exit 2 ;;
esac
