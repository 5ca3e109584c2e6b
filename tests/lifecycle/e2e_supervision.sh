#!/usr/bin/env bash
# The real shell with the stand-in backend in its install tree, under a private
# display and bus, one scenario per run:
#   ready        the page sees backend-boot-progress and backend-ready from a
#                backend that boots, then backend-exited and a restart after
#                a crash;
#   foreign      the foreign-owner text when another program holds the port;
#   never-binds  backend-error with the log tail from a backend that never
#                binds.
# The test shell runs on a short timing table (supervision_shell_main.cpp), so
# the stall of the last scenario takes seconds, not a minute.
# Usage: e2e_supervision.sh <shell binary> <stand-in backend> <screenshot folder> <scenario>
set -uo pipefail
export binary=$1 standin=$2 shots=$3 scenario=$4
here=$(cd "$(dirname "$0")" && pwd)
export support=$here/../support
mkdir -p "$shots"

inner() {
  set -u
  SHELL_PID="" foreign_pid=""
  # Whatever the scenario started ends with it, also when a check fails.
  trap 'for p in $SHELL_PID $foreign_pid; do kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT
  fail() { echo "FAIL ($scenario): $*"; for f in "$ORVEN_TEST_HOME"/*/shell.out; do echo "--- $f"; tail -30 "$f"; done; exit 1; }
  free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
  has_event() { [ -f "$1/events.jsonl" ] && grep -q "\"event\":\"$2\"" "$1/events.jsonl"; }
  wait_for() { # dir event seconds
    for _ in $(seq 1 $(($3 * 10))); do has_event "$1" "$2" && return 0; sleep 0.1; done; return 1
  }
  # One scenario: its own install tree, data folder and port.
  start_shell() { # name script-json
    local dir=$ORVEN_TEST_HOME/$1
    mkdir -p "$dir/tree/backend" "$dir/data"
    cp "$binary" "$dir/tree/orven"
    cp "$standin" "$dir/tree/backend/orven-backend"
    echo "$2" > "$dir/script.json"
    export SCEN=$dir PORT=${PORT:-$(free_port)}
    XDG_DATA_HOME=$dir/data ORVEN_BACKEND_PORT=$PORT ORVEN_STANDIN_SCRIPT=$dir/script.json \
      ORVEN_STANDIN_JOURNAL=$dir/journal.jsonl ORVEN_TEST_EVENTS=$dir/events.jsonl ORVEN_TEST_PAGE_LOADED=$dir/page-loaded \
      "$dir/tree/orven" >"$dir/shell.out" 2>&1 &
    SHELL_PID=$!
  }
  stop_shell() {
    kill -TERM "$SHELL_PID" 2>/dev/null; wait "$SHELL_PID" 2>/dev/null
    SHELL_PID=""
    unset PORT
  }
  journal_pids() { /usr/bin/python3 -c '
import json, sys
for l in open(sys.argv[1]):
    e = json.loads(l)
    if e["event"] == "start": print(e["pid"])' "$SCEN/journal.jsonl"; }

  # The page asks the shell to repeat what it missed before it listened, so
  # the backends go on without waiting for it.
  case "$scenario" in
  ready)
    # A backend that takes a few seconds to bind, printing boot lines.
    start_shell ready "{\"token\":\"tok\",\"bind_delay_ms\":1000,\"boot_lines\":[\"[boot] store: open\",\"[boot] models: load\",\"[boot] http server: start\"],\"boot_line_interval_ms\":1000}"
    wait_for "$SCEN" backend-ready 40 || fail "no backend-ready"
    has_event "$SCEN" backend-boot-progress || fail "no backend-boot-progress before ready"
    "$support/screenshot.sh" "$shots/e2e_supervision_ready.png"
    first=$(journal_pids | head -1)
    kill -SEGV "$first"
    wait_for "$SCEN" backend-exited 10 || fail "no backend-exited after SIGSEGV"
    grep -q '"payload":{"autoRestart":true,"code":139,"duringBoot":false,"signal":11,"signalName":"SIGSEGV"}' "$SCEN/events.jsonl" \
      || fail "backend-exited payload: $(grep backend-exited "$SCEN/events.jsonl")"
    for _ in $(seq 1 100); do [ "$(journal_pids | wc -l)" -ge 2 ] && break; sleep 0.1; done
    [ "$(journal_pids | wc -l)" -ge 2 ] || fail "the crashed backend was not restarted"
    grep -q "#5111: backend restarted automatically after a crash" "$SCEN/data/com.orven.app/orven_data/shell.log" || fail "no restart line"
    stop_shell
    ;;
  foreign)
    # Another program takes the port once our backend has started. Ours says
    # nothing meanwhile, so the shell must name the other program before its
    # stall limit: the other one starts as soon as ours is seen to.
    PORT=$(free_port)
    foreign=$ORVEN_TEST_HOME/foreign-server
    cp "$standin" "$foreign"
    echo '{"health_status":503}' > "$ORVEN_TEST_HOME/foreign.json"
    start_shell foreign '{"never_bind":true}'
    for _ in $(seq 1 300); do grep -q '"event":"start"' "$SCEN/journal.jsonl" 2>/dev/null && break; sleep 0.1; done
    grep -q '"event":"start"' "$SCEN/journal.jsonl" 2>/dev/null || fail "our backend did not start"
    ORVEN_STANDIN_SCRIPT=$ORVEN_TEST_HOME/foreign.json ORVEN_SIDECAR_PORT=$PORT ORVEN_STANDIN_JOURNAL= "$foreign" >/dev/null 2>&1 &
    foreign_pid=$!
    wait_for "$SCEN" backend-foreign-owner 30 || fail "no backend-foreign-owner"
    grep -q "another program (foreign-server, pid $foreign_pid) is already using port $PORT" "$SCEN/events.jsonl" || fail "foreign-owner text: $(cat "$SCEN/events.jsonl")"
    "$support/screenshot.sh" "$shots/e2e_supervision_foreign.png"
    stop_shell
    ;;
  never-binds)
    # A backend that never binds: once its log has been quiet for the stall
    # limit, the page gets the log tail.
    start_shell silent '{"never_bind":true,"boot_lines":["[boot] import: numpy","stuck here"]}'
    wait_for "$SCEN" backend-error 40 || fail "no backend-error"
    grep -q '"payload":"\[boot\] import: numpy\\nstuck here"' "$SCEN/events.jsonl" || fail "backend-error payload: $(cat "$SCEN/events.jsonl")"
    "$support/screenshot.sh" "$shots/e2e_supervision_never_binds.png"
    stop_shell
    ;;
  *)
    fail "unknown scenario"
    ;;
  esac
  echo "e2e supervision ($scenario): all checks passed"
}
export -f inner
"$support/run-in-display.sh" -- bash -c inner
