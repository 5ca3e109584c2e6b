#!/usr/bin/env bash
# The shell's lifecycle rules on the real window, with the stand-in backend
# in a test install tree:
#   - closing the window leaves the process running; a second launch hands
#     over (the window comes back) and leaves no second process;
#   - SIGTERM, SIGINT and SIGHUP end the shell with exit code 0;
#   - kill -9 of the shell leaves neither the backend nor its child alive;
#   - a saved window geometry is restored, and saved again at exit;
#   - without a session bus a lock file keeps the shell single;
#   - the data folder is 0700 after a start.
# Usage: e2e_lifecycle.sh <orven-testpage> <stand-in backend> <screenshot folder>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export binary=$1 standin=$2 shots=$3 support=$here/../support
mkdir -p "$shots"

inner() {
  set -uo pipefail
  fail() { echo "FAIL: $*"; cat "$ORVEN_TEST_HOME"/*.out 2>/dev/null | tail -40; exit 1; }
  tree=$ORVEN_TEST_HOME/tree
  mkdir -p "$tree/backend"
  cp "$binary" "$tree/orven-testpage"
  cp "$standin" "$tree/backend/orven-backend"
  shell=$tree/orven-testpage
  journal=$ORVEN_TEST_HOME/journal.jsonl
  printf '{"grandchild": true, "journal": "%s"}' "$journal" > "$ORVEN_TEST_HOME/script.json"
  export ORVEN_STANDIN_SCRIPT=$ORVEN_TEST_HOME/script.json
  export ORVEN_BACKEND_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

  wait_for() { # seconds, command...
    local n=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
  }
  # The main window: titled ORVEN, of the shell's own window class (the
  # tray's fallback icon window is titled ORVEN too).
  window_shown() {
    for id in $(xdotool search --onlyvisible --classname '^orven-testpage$' 2>/dev/null); do
      [ "$(xdotool getwindowname "$id" 2>/dev/null)" = ORVEN ] && return 0
    done
    return 1
  }
  no_window() { ! window_shown; }
  # Running, not a zombie waiting for whoever inherited it to reap it.
  running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
  start_shell() { # scenario, log name
    rm -f "$ORVEN_TEST_HOME/report.json"
    ORVEN_TEST_SCENARIO=$1 ORVEN_TEST_REPORT=$ORVEN_TEST_HOME/report.json "$shell" >"$ORVEN_TEST_HOME/$2.out" 2>&1 &
    pid=$!
    wait_for 30 test -f "$ORVEN_TEST_HOME/report.json" || fail "$2: the page sent no report"
  }

  # A data folder an older version left open to all is the user's alone once
  # the shell has started; the session marker it rewrites is too.
  data=$XDG_DATA_HOME/com.orven.app/orven_data
  mkdir -p "$data" && chmod 0755 "$data"

  # Close, then a second launch.
  start_shell close close
  [ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is $(stat -c %a "$data") after a start, not 700"
  wait_for 10 no_window || fail "the window did not close"
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "closing the window ended the process"
  timeout 20 "$shell" >"$ORVEN_TEST_HOME/second.out" 2>&1
  second=$?
  [ "$second" -eq 0 ] || fail "the second launch ended with $second"
  wait_for 10 window_shown || fail "a second launch did not bring the window back"
  # Shell processes other than the first one and its own helpers (the job
  # guard is a fork of the shell).
  others=$(ps -eo pid=,ppid=,args= | awk -v s="$shell" -v p="$pid" '$3 == s && NF == 3 && $1 != p && $2 != p' | wc -l)
  [ "$others" = 0 ] || fail "a second shell process is still running"
  kill -0 "$pid" 2>/dev/null || fail "the first instance ended"

  sleep 3
  "$support/screenshot.sh" "$shots/e2e_lifecycle_revealed.png"

  # kill -9: the backend and its own child go with the shell.
  wait_for 15 grep -q '"event":"grandchild"' "$journal" || fail "the stand-in backend never started its child"
  backend=$(/usr/bin/python3 -c 'import json,sys; print([json.loads(l)["pid"] for l in open(sys.argv[1]) if "\"start\"" in l][-1])' "$journal")
  grandchild=$(/usr/bin/python3 -c 'import json,sys; print([json.loads(l)["pid"] for l in open(sys.argv[1]) if "\"grandchild\"" in l][-1])' "$journal")
  running "$backend" && running "$grandchild" || fail "backend $backend or its child $grandchild not running"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_for 5 eval '! running "$backend"' || fail "backend $backend outlived kill -9 of the shell"
  wait_for 5 eval '! running "$grandchild"' || fail "the backend's child $grandchild outlived kill -9 of the shell"

  # Exit signals end the shell normally, with code 0.
  # The exit event stops the backend gracefully: the shutdown request
  # reaches it although the quit did not pass through the quit gate.
  shutdowns() { grep -c '"path":"/system/shutdown"' "$journal" 2>/dev/null || true; }
  listening() { grep -c '"event":"listening"' "$journal" 2>/dev/null || true; }
  backend_started() { [ "$(listening)" -gt "$listens" ]; }
  for sig in TERM INT HUP; do
    listens=$(listening)
    start_shell "" "sig$sig"
    wait_for 15 backend_started || fail "SIG$sig: the backend did not start"
    before=$(shutdowns)
    kill -"$sig" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "SIG$sig ended the shell with $status"
    grep -q "exit signal received" "$ORVEN_TEST_HOME/sig$sig.out" || fail "SIG$sig was not handled as an exit"
    [ "$(shutdowns)" -gt "$before" ] || fail "SIG$sig: the backend was not asked to shut down"
  done
  # Window state: a saved geometry is applied to the new window, and the
  # state is written again at exit (size, position, maximized, visible,
  # fullscreen; the decorations are never taken from the window).
  state=$XDG_CONFIG_HOME/com.orven.app/.window-state.json
  mkdir -p "$(dirname "$state")"
  printf '{"main":{"x":50,"y":60,"width":1000,"height":700,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}}' > "$state"
  start_shell "" state
  main_geometry() {
    main_id=""
    for id in $(xdotool search --onlyvisible --classname '^orven-testpage$' 2>/dev/null); do
      [ "$(xdotool getwindowname "$id")" = ORVEN ] && main_id=$id
    done
    [ -n "$main_id" ] || return 1
    geometry=$(xwininfo -id "$main_id" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h "+" x "+" y}')
    [ "$geometry" = "1000x700+50+60" ]
  }
  wait_for 10 main_geometry || fail "saved geometry not restored: ${geometry:-no window}"
  xdotool windowsize "$main_id" 900 650
  sleep 0.5
  kill -TERM "$pid"
  wait "$pid"
  /usr/bin/python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))["main"]; sys.exit(0 if (m["width"], m["height"], m["decorated"]) == (900, 650, True) else 1)' "$state" \
    || fail "window state not saved at exit: $(cat "$state")"

  # Without a session bus, a lock file keeps the shell single: the second
  # launch ends at once and the first one lives on.
  (
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$ORVEN_TEST_HOME/no-bus
    start_shell "" nobus
    timeout 20 "$shell" >"$ORVEN_TEST_HOME/nobus-second.out" 2>&1
    [ $? -eq 0 ] || fail "without a bus the second launch did not end cleanly"
    grep -q "another instance is already running" "$ORVEN_TEST_HOME/nobus-second.out" || fail "without a bus a second instance started"
    kill -0 "$pid" 2>/dev/null || fail "without a bus the first instance ended"
    kill -TERM "$pid"
    wait "$pid"
  ) || exit 1
  echo "e2e lifecycle: all checks passed"
}
export -f inner
"$support/run-in-display.sh" -- bash -c inner
