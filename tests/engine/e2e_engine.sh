#!/usr/bin/env bash
# The local model engine in the real shell: the page starts the private engine
# (the stand-in, placed in the data directory's engine folder) and the engine
# gets its environment; quitting the shell, by the quit road or by an exit
# signal, ends the engines this shell owns, while an engine the user started
# from a folder of their own keeps running.
# Usage: e2e_engine.sh <orven-enginepage binary> <stand-in backend> <stand-in engine>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export binary=$1 backend=$2 engine=$3 support=$here/../support

inner() {
  set -uo pipefail
  fail() { echo "FAIL: $*"; cat "$ORVEN_TEST_HOME"/*.out 2>/dev/null | tail -60; exit 1; }
  # Whatever a failed check leaves running goes with the test: the engines
  # the test started and any engine started from the test's folders.
  cleanup() {
    kill ${user_engine:-} ${leftover:-} ${bystander:-} ${shell:-} 2>/dev/null
    for exe in /proc/[0-9]*/exe; do
      case "$(readlink "$exe" 2>/dev/null)" in "$ORVEN_TEST_HOME"/*) p=${exe#/proc/}; kill -9 "${p%/exe}" 2>/dev/null ;; esac
    done
  }
  trap cleanup EXIT
  free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
  running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
  wait_for() { # seconds, command...
    local n=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
  }

  # A private install tree: the shell's exit-time clean-up of its own folder
  # can then only ever find what this test started.
  install=$ORVEN_TEST_HOME/install
  mkdir -p "$install/backend"
  cp "$binary" "$install/orven"
  cp "$backend" "$install/backend/orven-backend"
  data=$XDG_DATA_HOME/com.orven.app/orven_data
  mkdir -p "$data/ollama"
  chmod 700 "$XDG_DATA_HOME/com.orven.app" "$data"
  cp "$engine" "$data/ollama/orven-engine"
  engine_port=$(free_port)
  printf '%s\n' "$engine_port" > "$data/ollama_private_port"
  export ORVEN_BACKEND_PORT=$(free_port)
  export ORVEN_STANDIN_ENGINE_MODE=listen:300

  # The user's own engine: family name, "serve", listening, but outside the
  # engine folder.
  mkdir -p "$ORVEN_TEST_HOME/user-engine"
  cp "$engine" "$ORVEN_TEST_HOME/user-engine/ollama"
  OLLAMA_HOST=127.0.0.1:$(free_port) ORVEN_STANDIN_ENGINE_MODE=listen:0 \
    ORVEN_STANDIN_ENGINE_RECORD=$ORVEN_TEST_HOME/user-engine.json \
    "$ORVEN_TEST_HOME/user-engine/ollama" serve >/dev/null 2>&1 &
  user_engine=$!

  check_report() { # scenario name, expected environment entries (JSON), absent names (JSON)
    /usr/bin/python3 - "$ORVEN_TEST_HOME/report.json" "$ORVEN_TEST_HOME/engine-record.json" "$data" "$engine_port" "$2" "$3" <<'PY'
import json, sys
report, record_path, data, port, expected, absent = sys.argv[1:]
r = json.load(open(report))
failures = []
def check(name, cond):
    if not cond:
        failures.append(name)
start = r.get("start", {})
answer = json.loads(start["value"]) if start.get("ok") else None
check("start_ollama answers success with a pid", answer is not None and answer.get("success") is True
      and isinstance(answer.get("pid"), int) and set(answer) == {"success", "pid"})
pid = answer.get("pid") if answer else None
again = r.get("again", {})
check("a second start finds our engine running", again.get("ok") and json.loads(again["value"]) ==
      {"success": True, "pid": pid, "status": "already_running"})
check("a missing argument is refused", r.get("badArgs", {}).get("ok") is False)
try:
    seen = json.load(open(record_path))
except Exception:
    seen = {}
check("the engine runs with serve", seen.get("args") == [data + "/ollama/orven-engine", "serve"])
check("the engine runs in its folder", seen.get("cwd") == data + "/ollama")
env = seen.get("env", {})
want = {
    "OLLAMA_KEEP_ALIVE": "5m", "OLLAMA_NUM_PARALLEL": "1", "OLLAMA_NO_CLOUD": "1",
    "OLLAMA_HOST": "127.0.0.1:" + port, "OLLAMA_MODELS": data + "/ollama_models", "OLLAMA_NOPRUNE": "1",
    "USERPROFILE": data + "/ollama_home", "HOME": data + "/ollama_home",
}
want.update(json.loads(expected))
for name, value in want.items():
    check("engine environment %s=%s (got %r)" % (name, value, env.get(name)), env.get(name) == value)
for name in json.loads(absent):
    check("engine environment without %s" % name, name not in env)
if r.get("scenario", {}).get("quit") == "gate":
    check("the quit shows the work in flight", r.get("inFlight") == [{"label": "Model training", "count": 1}])
if failures:
    print("FAIL:", "; ".join(failures))
    print(json.dumps(r, indent=2))
    print(json.dumps(seen, indent=2))
    sys.exit(1)
print(pid)
PY
  }

  # 1. The quit road: request_quit shows the work in flight, confirmed_close
  # commits; the quit worker stops the backend, then the engine.
  cat >"$ORVEN_TEST_HOME/script.json" <<JSON
{"in_flight":[{"label":"Model training","count":1}],"shutdown":"exit"}
JSON
  printf '%s' '{"ollama_env":{"ollama_host":"0.0.0.0:1","OLLAMA_FLASH_ATTENTION":"1","OLLAMA_DEBUG":7}}' > "$data/hardware_profile.json"
  ORVEN_STANDIN_SCRIPT=$ORVEN_TEST_HOME/script.json ORVEN_TEST_REPORT=$ORVEN_TEST_HOME/report.json \
    ORVEN_STANDIN_ENGINE_RECORD=$ORVEN_TEST_HOME/engine-record.json \
    ORVEN_TEST_SCENARIO='{"quit":"gate","args":{"numThreads":3,"intelGpu":true,"numGpu":2}}' \
    timeout 90 "$install/orven" >"$ORVEN_TEST_HOME/gate.out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "the quit road should end the shell with code 0, got $status"
  [ -f "$ORVEN_TEST_HOME/report.json" ] || fail "the page sent no report"
  # The profile's entries replace the fixed rows whatever their case; the
  # private rows win over the profile; a profile environment leaves the GPU
  # rows out.
  pid=$(check_report gate '{"OLLAMA_NUM_THREADS":"3","OLLAMA_FLASH_ATTENTION":"1"}' \
        '["ollama_host","OLLAMA_DEBUG","OLLAMA_NUM_GPU","OLLAMA_INTEL_GPU"]') || fail "quit road: $pid"
  ! running "$pid" || fail "the engine $pid outlived the quit"
  running "$user_engine" || fail "the quit ended the user's own engine"
  grep -q "engine started" "$data/ollama_engine.log" || fail "the engine's output is not in its log"
  grep -q "quit: spawn record pid $pid not stopped: recorded pid is not a live process" "$ORVEN_TEST_HOME/gate.out" \
    || fail "the held engine should be gone before the record is checked"
  # The quit worker stops the engine after the backend; the exit event then
  # finds both done, so its lines come after the engine's and none repeats.
  /usr/bin/python3 - "$ORVEN_TEST_HOME/gate.out" <<'PY' || fail "the quit worker should stop the engine, and the exit event find it done"
import sys
lines = open(sys.argv[1], errors="replace").read().splitlines()
at = lambda text: [i for i, l in enumerate(lines) if text in l]
stop, skip = at("quit: no private Ollama engine to stop"), at("shutdown_backend: already ran for this process, skipping")
sys.exit(0 if len(stop) == 1 and len(skip) == 1 and stop[0] < skip[0] else 1)
PY

  # 2. An exit signal. An engine left serving from the engine folder by an
  # earlier run (no record names it) goes too; one not serving stays.
  rm -f "$ORVEN_TEST_HOME/report.json" "$ORVEN_TEST_HOME/engine-record.json" "$data/hardware_profile.json"
  ORVEN_STANDIN_ENGINE_MODE=hang ORVEN_STANDIN_ENGINE_RECORD=$ORVEN_TEST_HOME/leftover.json \
    "$data/ollama/orven-engine" serve >/dev/null 2>&1 &
  leftover=$!
  ORVEN_STANDIN_ENGINE_MODE=hang ORVEN_STANDIN_ENGINE_RECORD=$ORVEN_TEST_HOME/bystander.json \
    "$data/ollama/orven-engine" run >/dev/null 2>&1 &
  bystander=$!
  wait_for 10 test -f "$ORVEN_TEST_HOME/leftover.json" || fail "the leftover engine did not start"
  wait_for 10 test -f "$ORVEN_TEST_HOME/bystander.json" || fail "the bystander engine did not start"
  echo '{"shutdown":"exit"}' >"$ORVEN_TEST_HOME/script.json"
  ORVEN_STANDIN_SCRIPT=$ORVEN_TEST_HOME/script.json ORVEN_TEST_REPORT=$ORVEN_TEST_HOME/report.json \
    ORVEN_STANDIN_ENGINE_RECORD=$ORVEN_TEST_HOME/engine-record.json \
    ORVEN_TEST_SCENARIO='{"quit":"signal","args":{"numThreads":0,"intelGpu":true,"numGpu":2}}' \
    "$install/orven" >"$ORVEN_TEST_HOME/signal.out" 2>&1 &
  shell=$!
  wait_for 60 test -f "$ORVEN_TEST_HOME/report.json" || fail "the page sent no report"
  pid=$(check_report signal '{"OLLAMA_NUM_THREADS":"0","OLLAMA_NUM_GPU":"999","OLLAMA_INTEL_GPU":"1"}' '[]') \
    || fail "exit signal: $pid"
  running "$pid" || fail "the engine $pid is not running before the signal"
  kill -TERM "$shell"
  wait "$shell"
  status=$?
  [ "$status" -eq 0 ] || fail "SIGTERM should end the shell with code 0, got $status"
  grep -q "exit signal received" "$ORVEN_TEST_HOME/signal.out" || fail "SIGTERM was not handled as an exit"
  ! running "$pid" || fail "the engine $pid outlived the exit signal"
  wait_for 3 eval '! running "$leftover"' || fail "the leftover engine serving from the engine folder was not stopped"
  grep -q "quit: found private engine serve pid $leftover by its exe under the engine dir" "$ORVEN_TEST_HOME/signal.out" \
    || fail "the scan should report the leftover engine"
  grep -q "quit: stopped the backend-spawned Ollama tree, pid $leftover (#4935)" "$ORVEN_TEST_HOME/signal.out" \
    || fail "the leftover engine's stop should be reported"
  running "$bystander" || fail "an engine without serve was stopped"
  running "$user_engine" || fail "the exit ended the user's own engine"

  left=""
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in "$install"/*) left="$left ${exe#/proc/}" ;; esac
  done
  kill "$user_engine" "$bystander" 2>/dev/null
  [ -z "$left" ] || fail "processes of the install tree left running:$left"
  echo "e2e engine: all checks passed"
}
export -f inner
"$support/run-in-display.sh" -- bash -c inner
