#!/usr/bin/env bash
# Runs the backend's tests with the backend's own interpreter from the install tree.
# Usage: test-backend.sh [BUILD_DIR] [--fast]
#   --fast: the unit and API tests only, without those marked slow (tests/kit/tiers.py)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ORVEN_BUILD_DIR:-$root/build}}
tier=()
[ "${2:-}" = --fast ] && tier=(-m "(unit or api) and not slow")
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
python=$build/backend/_internal/bin/python
# Brings the install tree up to this source first (quick when nothing changed), so that
# the launcher the process tests start runs the code under test.
bash "$root/scripts/setup-backend.sh" "$build" || exit 1
cd "$root/backend"
# The tests import the package from this source tree and pytest rewrites each test
# module's asserts as it imports it: without a bytecode cache every test process does
# both again, some seven processor seconds before its first test, and every module a
# test imports later is compiled again too. The caches go beside the sources (git
# leaves them out); the package's own are made here first, so that the processes,
# which start together, find them made.
unset PYTHONDONTWRITEBYTECODE
"$python" -m compileall -q -j 0 orven_backend > /dev/null
# Three processes for every four cores, up to six: the page's suites run beside this
# one, and tests that start real backends still need a core to answer in time. The
# suite is the whole run's longest and ends last, alone, so on eight cores six
# processes ended it 26 s and 39 s sooner than four in whole runs taken in turn, with
# the page runs beside it no slower. ORVEN_BACKEND_TEST_WORKERS asks for another number.
workers=$(( $(nproc) * 3 / 4 ))
[ "$workers" -gt 6 ] && workers=6
[ "$workers" -lt 1 ] && workers=1
[[ "${ORVEN_BACKEND_TEST_WORKERS:-}" =~ ^[1-9][0-9]*$ ]] && workers=$ORVEN_BACKEND_TEST_WORKERS
spread=()
if [ "$workers" -ge 2 ]; then
  spread=(-n "$workers" --dist worksteal)
  # Each process's numeric libraries would start a thread per core: side by side
  # they would ask for several times the machine.
  share=$(( $(nproc) / workers ))
  [ "$share" -lt 1 ] && share=1
  # The models the tests train are small: one OpenMP thread fits each with a fraction
  # of the processor time that threads waiting on one another take on a busy machine
  # (training takes its threads from OMP_NUM_THREADS, see automl/families.py).
  export OPENBLAS_NUM_THREADS=$share OMP_NUM_THREADS=1
fi
ORVEN_BACKEND_LAUNCHER="$build/backend/orven-backend" "$python" -m pytest -q -p no:cacheprovider \
  "${spread[@]}" "${tier[@]}" tests
status=$?
# pytest exits 5 when it collected no tests: that is a failure here, not a pass.
if [ "$status" -eq 5 ]; then
  echo "backend: no tests were collected"
  exit 1
fi
exit "$status"
