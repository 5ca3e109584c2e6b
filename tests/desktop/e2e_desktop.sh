#!/usr/bin/env bash
# The real shell on a private display and bus, with stand-in desktop services:
# closing the window keeps the process alive and shows the background notice
# once, a second launch brings the window back and ends itself, and the tray's
# "Quit ORVEN" ends the shell through the quit gate.
# Usage: e2e_desktop.sh <orven-testpage binary> <screenshot folder>
set -uo pipefail
binary=$1
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
standins=$here/../standins
mkdir -p "$shots"

inner() {
  fail() { echo "FAIL: $*"; echo "--- shell log"; cat "$home/shell.out"; echo "--- bus journal"; cat "$journal"; exit 1; }
  wait_for() { for _ in $(seq 1 "$1"); do eval "$2" && return 0; sleep 0.1; done; return 1; }
  home=$ORVEN_TEST_HOME
  journal=$home/bus.jsonl
  touch "$journal"
  /usr/bin/python3 "$standins/desktop_bus.py" "$journal" >"$home/bus.out" &
  wait_for 100 'grep -q ready "$home/bus.out"' || { echo "FAIL: stand-in bus services did not start"; exit 1; }

  # A private install tree: the shell sweeps its own folder at exit.
  install=$home/install
  mkdir -p "$install"
  cp "$binary" "$install/orven-testpage"
  data=$XDG_DATA_HOME/com.orven.app/orven_data
  marker=$data/background_close_notice

  # 1. The page closes its window once it has reported.
  ORVEN_TEST_SCENARIO=close ORVEN_TEST_REPORT=$home/report.json "$install/orven-testpage" >"$home/shell.out" 2>&1 &
  pid=$!
  wait_for 300 '[ -f "$marker" ]' || fail "no background notice marker after the close"
  wait_for 50 '[ "$(grep -c "\"kind\": \"notify\"" "$journal")" -ge 1 ]' || fail "the background notice was not shown"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "closing the window ended the shell"
  [ "$(cat "$marker")" = "1" ] || fail "the marker should hold 1"
  grep -q "#599 window closed" "$home/shell.out" || fail "no close line in the log"
  "$support/screenshot.sh" "$shots/e2e_desktop_closed.png"
  /usr/bin/python3 - "$journal" <<'PY' || fail "notice texts"
import json, sys
notes = [json.loads(l) for l in open(sys.argv[1]) if '"notify"' in l]
assert len(notes) == 1, notes
assert notes[0]["summary"] == "ORVEN is still running", notes
assert notes[0]["body"].startswith("Your uploads and analyses keep going in the background."), notes
PY

  # 2. A second launch brings the window back in the first instance.
  timeout 30 "$install/orven-testpage" >"$home/second.out" 2>&1
  second=$?
  [ "$second" -eq 0 ] || fail "the second launch ended with $second"
  wait_for 300 'grep -q "rebuild_main_window end ok" "$home/shell.out"' || fail "the window was not rebuilt"
  [ "$(pgrep -xc orven-testpage)" -eq 1 ] || fail "more than one shell process is running"
  wait_for 100 'xdotool search --name "^ORVEN$" >/dev/null' || fail "no window titled ORVEN after the second launch"
  sleep 2
  "$support/screenshot.sh" "$shots/e2e_desktop_revealed.png"

  # 3. "Quit ORVEN" from the tray goes through the quit gate and ends the shell.
  /usr/bin/python3 "$standins/tray_click.py" "$journal" "Quit ORVEN" || fail "could not click the tray item"
  wait_for 300 '! kill -0 "$pid" 2>/dev/null' || fail "the shell did not quit from the tray"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "the tray quit should end the shell with code 0, got $status"
  [ "$(grep -c '"kind": "notify"' "$journal")" -eq 1 ] || fail "the background notice should be shown once"
  echo "e2e desktop: all checks passed"
}
export -f inner
export binary shots support standins
"$support/run-in-display.sh" -- bash -c inner
