#!/usr/bin/env bash
# The real window serving the stand-in page: the page calls commands, gets an
# event, and reports what it saw; the report and a screenshot are checked.
# Usage: e2e_window.sh <orven-testpage binary> <screenshot folder>
set -uo pipefail
binary=$1
shots=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
mkdir -p "$shots"

inner() {
  report=$ORVEN_TEST_HOME/report.json
  printf 'local bytes' > "$ORVEN_TEST_HOME/asset file.txt"
  # Run from a private install tree: at exit the shell sweeps its own folder
  # for leftovers, and the build's tests folder holds every other test.
  install=$ORVEN_TEST_HOME/install
  mkdir -p "$install"
  cp "$binary" "$install/orven-testpage"
  # A port nobody uses, so no backend of this machine is adopted or stopped.
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  ORVEN_BACKEND_PORT=$port ORVEN_TEST_REPORT=$report "$install/orven-testpage" >"$ORVEN_TEST_HOME/shell.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ -f "$report" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 0.5
  "$support/screenshot.sh" "$shots/e2e_window.png"

  # The window as the configuration defines it: title, no native frame,
  # minimum size, 1200 x 800 when not maximized (Xvfb has no window manager
  # to maximize it), the 32 x 32 icon.
  main_id=""
  for id in $(xdotool search --onlyvisible --classname "^$(basename "$install/orven-testpage")\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id")" = ORVEN ] && main_id=$id
  done
  [ -n "$main_id" ] || { echo "FAIL: no window titled ORVEN"; exit 1; }
  props=$(xprop -id "$main_id" WM_NORMAL_HINTS _MOTIF_WM_HINTS _NET_WM_ICON | head -12)
  grep -q "minimum size: 800 by 560" <<<"$props" || { echo "FAIL: minimum size"; echo "$props"; exit 1; }
  grep -q "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0," <<<"$props" || { echo "FAIL: the window has a native frame"; echo "$props"; exit 1; }
  grep -q "Icon (32 x 32)" <<<"$props" || { echo "FAIL: the window has no 32 x 32 icon"; exit 1; }
  geometry=$(xwininfo -id "$main_id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [ "$geometry" = 1200x800 ] || { echo "FAIL: window size $geometry"; exit 1; }

  # A file dragged from another window onto the page arrives with its path.
  dropped="$ORVEN_TEST_HOME/data set.csv"
  printf 'a,b\n1,2\n' > "$dropped"
  /usr/bin/python3 "$host_tests/drag_source.py" "$dropped" 1300 100 &
  source_pid=$!
  # The drag starts once the source window is on screen.
  for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^drag-source$' >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool mousemove 1400 200 mousedown 1
  for x in 1380 1300 1200 1000 800 600; do xdotool mousemove "$x" 300; sleep 0.1; done
  sleep 0.3
  xdotool mouseup 1
  for _ in $(seq 1 50); do [ -f "$report.drop" ] && break; sleep 0.1; done
  kill "$source_pid" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  cat "$ORVEN_TEST_HOME/shell.out"
  [ -f "$report" ] || { echo "FAIL: the page sent no report"; exit 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: SIGTERM should end the shell with code 0, got $status"; exit 1; }
  [ -f "$report.drop" ] || { echo "FAIL: a file dropped on the window did not reach the page"; exit 1; }
  /usr/bin/python3 - "$report.drop" "$dropped" <<'PY' || exit 1
import json, sys
drop = json.load(open(sys.argv[1]))
if drop.get("paths") != [sys.argv[2]] or "x" not in drop.get("position", {}):
    print("FAIL: drop payload", drop)
    sys.exit(1)
PY
  /usr/bin/python3 - "$report" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
failures = []
def check(name, cond):
    if not cond:
        failures.append(name)
check("bridge object present", r.get("bridge") is True)
check("inline script refused by the policy", r.get("inlineScriptRan") is False)
echo = r.get("echo", {})
check("JSON command answered", echo.get("ok") and echo["value"]["args"] == {"hello": "world", "n": 3})
check("headers reach the command", echo.get("ok") and echo["value"]["headers"].get("x-orven-probe") == "json")
check("calling window and origin", echo.get("ok") and echo["value"]["window"] == "main" and echo["value"]["origin"] == "orven://localhost")
raw = r.get("raw", {})
check("raw body arrives byte for byte", raw.get("ok") and raw["value"]["raw"] == [0, 1, 2, 255] and raw["value"]["args"] == {})
blob = r.get("blob", {})
check("Blob body arrives as bytes", blob.get("ok") and bytes(blob["value"]["raw"]) == b"blob body")
check("unknown command rejected", r.get("unknown") == {"ok": False, "error": "Command no_such_command not found"})
check("ungranted plugin command refused", r.get("aclRefused") == {"ok": False, "error": "Command plugin:window|set_size not allowed by ACL"})
check("granted plugin command runs", r.get("pluginRuns") == {"ok": True, "value": False})
check("granted but unknown plugin command", r.get("pluginUnknown") == {"ok": False, "error": "Command rgba not found"})
deep = r.get("deepEmit", {})
check("deeply nested payload refused", deep.get("ok") and deep["value"]["status"] == 400 and "nests deeper" in deep["value"]["text"])
ident = r.get("identity", {})
check("app_identity", ident.get("ok") and ident["value"]["identifier"] == "com.orven.app" and ident["value"]["product_name"] == "ORVEN" and ident["value"]["data_dir"].endswith("com.orven.app/orven_data"))
check("event from the shell", r.get("event") == {"n": 1, "text": "hello </script>"})
check("page served as HTML", (r.get("pageType") or "").startswith("text/html"))
check("script served as JavaScript", r.get("scriptType") == "text/javascript")
check("route falls back to the page", (r.get("routeType") or "").startswith("text/html"))
csp = r.get("csp") or ""
directives = dict((d.strip().split(" ", 1) + [""])[:2] for d in csp.split(";"))
check("script hashes in script-src", "'sha256-" in directives.get("script-src", ""))
check("style-src unchanged", directives.get("style-src") == "'self' 'unsafe-inline'")
check("asset scheme refuses a file outside the scope", r.get("assetBefore") == {"ok": True, "value": 403})
check("asset scheme serves an admitted file", r.get("assetAfter") == {"ok": True, "value": {"status": 200, "text": "local bytes"}})
check("alert shows nothing", r.get("alert") is True)
check("confirm is refused", r.get("confirm") == {"ok": False, "error": "Command plugin:dialog|confirm not allowed by ACL"})
check("a new-window link is cancelled", r.get("linkCancelled") is True)
check("navigation away from the app is refused", r.get("stayedOnApp") is True)
check("granted notification plugin command runs", r.get("notificationPermission") == {"ok": True, "value": "granted"})
if failures:
    print("FAIL:", "; ".join(failures))
    print(json.dumps(r, indent=2))
    sys.exit(1)
print("e2e window: all checks passed")
PY
}
export -f inner
host_tests=$here
export binary shots support host_tests
"$support/run-in-display.sh" -- bash -c inner
