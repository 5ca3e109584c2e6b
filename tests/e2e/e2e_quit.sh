#!/usr/bin/env bash
# The quit road in the real window: the stand-in backend reports work in
# flight, the page asks to quit and is shown the list, "keep working" reopens
# the gate, and confirming stops the backend gracefully; the shell then exits
# with code 0 and nothing started from its install tree is left running.
# Usage: e2e_quit.sh <orven-quitpage binary> <stand-in backend binary>
set -uo pipefail
binary=$1
standin=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support

inner() {
  # A private install tree, so that the shell's sweep of its own folder can
  # only ever find what this test started.
  install=$ORVEN_TEST_HOME/install
  mkdir -p "$install/backend"
  cp "$binary" "$install/orven"
  cp "$standin" "$install/backend/orven-backend"
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  journal=$ORVEN_TEST_HOME/journal.jsonl
  cat >"$ORVEN_TEST_HOME/script.json" <<JSON
{"in_flight":[{"label":"Model training","count":2},{"label":"Import","count":1}],
 "shutdown":"exit","shutdown_exit_delay_ms":1500,"journal":"$journal"}
JSON
  report=$ORVEN_TEST_HOME/report.json
  ORVEN_BACKEND_PORT=$port ORVEN_STANDIN_SCRIPT=$ORVEN_TEST_HOME/script.json ORVEN_TEST_REPORT=$report \
    timeout 90 "$install/orven" >"$ORVEN_TEST_HOME/shell.out" 2>&1
  status=$?
  cat "$ORVEN_TEST_HOME/shell.out"
  left=""
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in "$install"/*) left="$left ${exe#/proc/}" ;; esac
  done
  [ -z "$left" ] || { echo "FAIL: processes of the install tree left running:$left"; exit 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: the shell should exit with code 0 after the quit, got $status"; exit 1; }
  [ -f "$report" ] || { echo "FAIL: the page sent no report"; exit 1; }
  # The exit event runs the shutdown again; the quit worker already did it.
  grep -q "shutdown_backend: already ran for this process, skipping" "$ORVEN_TEST_HOME/shell.out" \
    || { echo "FAIL: the exit event's shutdown should find the work done"; exit 1; }
  /usr/bin/python3 - "$report" "$journal" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
journal = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
items = [{"label": "Model training", "count": 2}, {"label": "Import", "count": 1}]
failures = []
def check(name, cond):
    if not cond:
        failures.append(name)
check("request_quit answers null", "requestQuit" in r and r["requestQuit"] is None)
check("quit-in-flight carries the list", r.get("inFlight") == items)
check("nothing parked while the window exists", "parked" in r and r["parked"] is None)
check("after keep working a new request shows the list again", r.get("inFlightAgain") == items)
if "saving" in r:
    check("saving-state reaches the page", r["saving"] is True)
reqs = [(e.get("method"), e.get("path")) for e in journal if e.get("event") == "request"]
check("two in-flight checks", reqs.count(("GET", "/system/in-flight-work")) == 2)
check("one graceful stop", reqs.count(("POST", "/system/shutdown")) == 1)
check("no checkpoint after an accepted stop", reqs.count(("POST", "/system/checkpoint")) == 0)
exits = [e for e in journal if e.get("event") == "exit"]
check("the backend ended by itself", len(exits) == 1 and exits[0].get("code") == 0)
if failures:
    print("FAIL:", "; ".join(failures))
    print(json.dumps(r, indent=2))
    print("\n".join(json.dumps(e) for e in journal))
    sys.exit(1)
print("e2e quit: all checks passed")
PY
}
export -f inner
export binary standin support
"$support/run-in-display.sh" -- bash -c inner
