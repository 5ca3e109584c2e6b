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

if [ -f "$app/e2e/run.mjs" ]; then
  (cd "$app" && node e2e/run.mjs "$build") || status=1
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
