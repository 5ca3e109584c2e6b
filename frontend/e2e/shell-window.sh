#!/usr/bin/env bash
# The built page inside the real shell window under Xvfb, with the real
# backend the shell starts itself: the page opens a project and shows the
# frame, after the backend crashes the shell restarts it and the page
# carries on, and a data set's preview shows its rows in the data grid.
# Screenshots go to BUILD/tests/screenshots/page-*.png.
# Usage: shell-window.sh BUILD_DIR
#
# The page always talks to 127.0.0.1:8000, so the run moves into a private
# network namespace (root only) where that port is its own; without one the run
# fails, as it would otherwise pass with nothing tested.
set -uo pipefail
build=$(cd "${1:?usage: shell-window.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
shots=$build/tests/screenshots

if [ "${ORVEN_PAGE_NETNS:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "shell-window: FAIL no private network namespace here (run as root)"
    echo "shell-window: 0 passed, 1 failed"
    exit 1
  fi
  exec unshare -n env ORVEN_PAGE_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$1"' "$0" "$build"
fi

[ -x "$build/orven" ] && [ -x "$build/backend/orven-backend" ] || { echo "shell-window: FAIL no shell or backend in $build"; echo "shell-window: 0 passed, 1 failed"; exit 1; }
mkdir -p "$shots"

inner() {
  set -uo pipefail
  local base=http://127.0.0.1:8000 fails=0
  fail() { echo "shell-window: FAIL $*"; fails=$((fails + 1)); }
  health() { curl -sf --max-time 2 "$base/health" >/dev/null; }
  # How many pixels differ between two images of the same size.
  differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }
  # A request waits for the application to be built and for its work; on a crowded
  # machine the first writes of a new data folder take seconds, so the limit only
  # catches a backend that stopped answering.
  api() { curl -sf --max-time 30 -H "X-ORVEN-Token: $token" -H 'Content-Type: application/json' "$@"; }

  # A returning user: the Terms accepted, the usage-data question answered, the
  # first run done, one project.
  "$build/backend/orven-backend" >"$ORVEN_TEST_HOME/seed.out" 2>&1 &
  local seed=$!
  for _ in $(seq 120); do health && break; sleep 0.5; done
  token=$(curl -s "$base/system/token" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["token"])')
  local version
  version=$(api "$base/legal/status" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["current_version"])')
  api -d "{\"version\":\"$version\",\"age_confirmed\":true}" "$base/legal/accept" >/dev/null || fail "accepting the Terms"
  api -X POST "$base/system/first-run/complete" >/dev/null || fail "completing the first run"
  api -d '{"enabled":false}' "$base/settings/telemetry" >/dev/null || fail "answering the usage-data question"
  local project
  project=$(api -d '{"name":"Field survey"}' "$base/projects" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["id"])')
  kill -TERM "$seed"; wait "$seed" 2>/dev/null
  for _ in $(seq 40); do health || break; sleep 0.25; done

  "$build/orven" >"$ORVEN_TEST_HOME/shell.out" 2>&1 &
  local shell=$!
  # The first picture with something on it: the splash while the backend boots.
  for _ in $(seq 40); do
    sleep 0.25
    "$repo/tests/support/screenshot.sh" "$shots/page-splash.png"
    [ "$(stat -c %s "$shots/page-splash.png")" -gt 5000 ] && break
  done
  for _ in $(seq 120); do health && break; sleep 0.5; done
  health || fail "the shell did not start the backend"
  token=$(curl -s "$base/system/token" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["token"])')
  sleep 4
  "$repo/tests/support/screenshot.sh" "$shots/page-projects.png"

  # The project card sits right of the new-project card, under the greeting and the
  # search box. The list
  # may still be loading, so click until the project's screen is recorded.
  local screen=""
  for _ in $(seq 15); do
    xdotool mousemove 560 252 click 1
    sleep 1
    screen=$(api "$base/projects/$project/last-screen" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"].get("path"))')
    [ "$screen" = "/files" ] && break
  done
  [ "$screen" = "/files" ] || fail "the page did not open the project (last screen: $screen)"
  sleep 2
  "$repo/tests/support/screenshot.sh" "$shots/page-frame.png"

  # A crash of the backend: the shell restarts it, the page follows.
  local child
  child=$(ps -o pid= --ppid "$shell" | while read -r p; do grep -qa orven_backend "/proc/$p/cmdline" 2>/dev/null && echo "$p"; done | head -1)
  if [ -n "$child" ]; then
    # The sidebar's foot holds the backend panel; compare it with the frame's.
    local foot=240x200+0+600 seen=0
    convert "$shots/page-frame.png" -crop "$foot" +repage "$ORVEN_TEST_HOME/foot-frame.png"
    kill -SEGV "$child"
    for n in $(seq 24); do
      sleep 0.5
      "$repo/tests/support/screenshot.sh" "$ORVEN_TEST_HOME/crash-$n.png"
      convert "$ORVEN_TEST_HOME/crash-$n.png" -crop "$foot" +repage "$ORVEN_TEST_HOME/foot-$n.png"
      if [ "$(differing "$ORVEN_TEST_HOME/foot-frame.png" "$ORVEN_TEST_HOME/foot-$n.png")" -gt 500 ]; then
        cp "$ORVEN_TEST_HOME/crash-$n.png" "$shots/page-backend-crashed.png"
        seen=1
        break
      fi
    done
    [ "$seen" = 1 ] || fail "the sidebar showed no backend panel after the crash"
    for _ in $(seq 120); do health && break; sleep 0.5; done
    health || fail "the backend did not come back after the crash"
    local back=0
    for _ in $(seq 40); do
      sleep 0.5
      "$repo/tests/support/screenshot.sh" "$shots/page-recovered.png"
      convert "$shots/page-recovered.png" -crop "$foot" +repage "$ORVEN_TEST_HOME/foot-back.png"
      if [ "$(differing "$ORVEN_TEST_HOME/foot-frame.png" "$ORVEN_TEST_HOME/foot-back.png")" -lt 50 ]; then back=1; break; fi
    done
    [ "$back" = 1 ] || fail "the backend panel did not go away after the backend came back"
  else
    fail "no backend child of the shell to crash"
  fi
  kill -0 "$shell" 2>/dev/null || fail "the shell exited"

  # A data set's preview: its rows in the data grid of the real window. The
  # grid draws positive numbers in its own blue, which nothing else on the
  # screen uses; the loading skeleton is grey.
  local csv=$ORVEN_TEST_HOME/quokka_counts.csv job dataset="" blue=0
  # A name no screen's title fuzzily matches, so the palette offers the data set first.
  { echo "site,adults,juveniles"; for i in $(seq 40); do echo "S$i,$((120 + i)).5,$((30 + i % 7)).25"; done; } >"$csv"
  # The restarted backend has a token of its own.
  token=$(curl -s "$base/system/token" | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["token"])')
  job=$(curl -sf --max-time 30 -H "X-ORVEN-Token: $token" -F "file=@$csv" -F "project_id=$project" "$base/janitor/upload" \
    | /usr/bin/python3 -c 'import sys, json; print(json.load(sys.stdin)["data"]["job_id"])')
  for _ in $(seq 60); do
    dataset=$(api "$base/jobs/$job" | /usr/bin/python3 -c 'import sys, json; d = json.load(sys.stdin)["data"]; print((d.get("result") or {}).get("dataset_name", "") if d["status"] == "complete" else "")')
    [ -n "$dataset" ] && break
    sleep 0.5
  done
  if [ -n "$dataset" ]; then
    # As a user would: the command palette makes the data set the active one,
    # then opens the preview. On a busy machine the palette can open after the
    # keys meant for it were typed; then the user tries again.
    for attempt in 1 2 3; do
      # A palette left open by the last try is closed first.
      [ "$attempt" = 1 ] || { xdotool key Escape; sleep 0.5; }
      for target in "$dataset" Preview; do
        xdotool key ctrl+k
        sleep 1
        xdotool type --delay 40 "$target"
        sleep 1.5
        xdotool key Return
        sleep 1.5
      done
      for _ in $(seq 25); do
        sleep 1
        "$repo/tests/support/screenshot.sh" "$shots/page-preview.png"
        blue=$(convert "$shots/page-preview.png" -fuzz 8% -fill black +opaque '#338DCD' -fill white -opaque '#338DCD' -format '%[fx:int(mean*w*h)]' info:)
        [ "$blue" -gt 500 ] && break 2
      done
    done
    [ "$blue" -gt 500 ] || fail "the preview grid showed no rows ($blue grid-blue pixels)"
  else
    fail "the data set was not imported"
  fi

  kill -TERM "$shell" 2>/dev/null
  wait "$shell" 2>/dev/null
  if [ "$fails" -gt 0 ]; then
    tail -20 "$ORVEN_TEST_HOME/seed.out"
    tail -20 "$ORVEN_TEST_HOME/shell.out"
    tail -20 "$XDG_DATA_HOME/com.orven.app/orven_data/shell.log" 2>/dev/null
  fi
  echo "shell-window: $((fails == 0 ? 1 : 0)) passed, $((fails > 0 ? 1 : 0)) failed"
  [ "$fails" -eq 0 ]
}
export -f inner
export build repo shots
"$repo/tests/support/run-in-display.sh" --size 1400x900 -- bash -c inner
