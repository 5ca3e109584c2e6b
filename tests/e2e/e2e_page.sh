#!/usr/bin/env bash
# The real web application in the real shell window, one scenario per run
# (see page_scenarios.py). The page always reaches its backend at
# 127.0.0.1:8000, so the run moves into a network namespace of its own where
# that port can only be held by what this run starts; where no namespace can
# be made the scenario is skipped (exit 77).
# Usage: e2e_page.sh SCENARIO PROBE_SHELL STANDIN BUILD_DIR SHOTS_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 5 ] || { echo "usage: $0 SCENARIO PROBE_SHELL STANDIN BUILD_DIR SHOTS_DIR" >&2; exit 2; }

if [ "${ORVEN_PAGE_NETNS:-}" != 1 ]; then
  for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
      exec unshare $flags env ORVEN_PAGE_NETNS=1 bash "$0" "$@"
    fi
  done
  echo "e2e_page: no private network namespace can be made here; skipped"
  exit 77
fi
ip link set lo up || { echo "e2e_page: cannot bring up loopback in the namespace"; exit 1; }

exec "$here/../support/run-in-display.sh" --size 1400x900 -- /usr/bin/python3 "$here/page_scenarios.py" "$@"
