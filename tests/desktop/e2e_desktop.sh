#!/usr/bin/env bash
# The real shell on a private display and bus, with stand-in desktop services:
# the page's desktop commands reach the services and an export is saved where
# the user typed it in the real save dialog; closing the window keeps the process alive and shows the background notice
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
  # The save dialog: the shell's visible window that is not the main one.
  save_dialog() {
    local w n
    for w in $(xdotool search --onlyvisible --name '.'); do
      n=$(xdotool getwindowname "$w")
      [ "$n" != ORVEN ] || continue
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "$HEIGHT" -gt 300 ] && [ "$WIDTH" -lt 1600 ] && { echo "$w"; return; }
    done
  }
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

  # 1. The window comes back on screen although it was saved off screen (a
  # monitor that is gone); then the page's desktop commands, and a save
  # through the real dialog.
  mkdir -p "$home/exports" "$XDG_CONFIG_HOME/com.orven.app"
  printf '{"main": {"x": -3000, "y": 100, "width": 1200, "height": 800, "maximized": false, "visible": true, "decorated": false, "fullscreen": false}}' \
    >"$XDG_CONFIG_HOME/com.orven.app/.window-state.json"
  ORVEN_TEST_SCENARIO=desktop ORVEN_TEST_REPORT=$home/desktop.json "$install/orven-testpage" >"$home/shell.out" 2>&1 &
  pid=$!
  wait_for 300 'grep -q badSize "$home/desktop.json" 2>/dev/null' || fail "the page did not run its desktop commands"
  grep -q "#772: clamped main window (saw pos {x: -3000, y: 100}" "$home/shell.out" || fail "the off-screen window was not clamped"
  main_window=$(xdotool search --onlyvisible --name '^ORVEN$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$main_window")"
  [ "$X" -ge 0 ] || fail "the main window is still off screen at x=$X"
  dialog=""
  wait_for 100 'dialog=$(save_dialog); [ -n "$dialog" ]' || fail "no save dialog"
  sleep 0.5
  "$support/screenshot.sh" "$shots/e2e_desktop_save_dialog.png"
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$home/exports/report Q1.csv"
  xdotool key Return
  wait_for 100 'grep -q "\"save\"" "$home/desktop.json"' || fail "the save was not answered"
  wait_for 100 'grep -q "\"progress-visible\": false" "$journal"' || fail "the progress stayed after the window closed"
  kill -TERM "$pid"; wait "$pid"
  /usr/bin/python3 - "$home/desktop.json" "$journal" "$home/exports/report Q1.csv" <<'PY' || fail "desktop commands"
import json, sys
d = json.load(open(sys.argv[1]))["desktop"]
journal = [json.loads(l) for l in open(sys.argv[2])]
saved = open(sys.argv[3], "rb").read()
assert d["progress"] == {"ok": True, "value": None}, d
assert d["notify"] == {"ok": True, "value": "plugin"}, d
assert d["refused"] == {"ok": False, "error": "open_external: only mailto: and the exact allowlisted https URLs are allowed"}, d
assert d["badSize"] == {"ok": False, "error": "save_bytes_as: expected 7 bytes but received 22; nothing was written"}, d
assert d["save"] == {"ok": True, "value": {"path": sys.argv[3], "bytes": 22}}, d
assert saved == b"region,total\nnorth,12\n", saved
assert d["copyUnchosen"]["ok"] is False, d
notes = [e for e in journal if e["kind"] == "notify" and e["summary"] != "ORVEN is still running"]
assert [(n["summary"], n["body"]) for n in notes] == [("Export ready", "sales &lt;Q1&gt; &amp; costs")], notes
progress = [e["properties"] for e in journal if e["kind"] == "launcher"]
assert progress and progress[0]["progress"] == 0.42 and progress[0]["progress-visible"], progress
PY
  : >"$journal"
  rm -f "$marker"

  # 2. The page closes its window once it has reported.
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

  # 3. A second launch brings the window back in the first instance.
  timeout 30 "$install/orven-testpage" >"$home/second.out" 2>&1
  second=$?
  [ "$second" -eq 0 ] || fail "the second launch ended with $second"
  wait_for 300 'grep -q "rebuild_main_window end ok" "$home/shell.out"' || fail "the window was not rebuilt"
  # Only the first instance runs (its own helper children aside).
  others=$(for p in $(pgrep -f "^$install/orven-testpage"); do
    [ "$p" = "$pid" ] || [ "$(ps -o ppid= -p "$p" | tr -d ' ')" = "$pid" ] || echo "$p"; done)
  [ -z "$others" ] || fail "a second shell process is still running: $others"
  wait_for 100 'xdotool search --name "^ORVEN$" >/dev/null' || fail "no window titled ORVEN after the second launch"
  sleep 2
  "$support/screenshot.sh" "$shots/e2e_desktop_revealed.png"

  # 4. "Quit ORVEN" from the tray goes through the quit gate and ends the shell.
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
