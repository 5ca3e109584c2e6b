#!/usr/bin/env bash
# Installs, builds and runs every test suite. Exits non-zero when any suite fails,
# runs no test, or leaves a process running; the last lines name the end-to-end tests
# that needed a second run, give the order and time of every step, and count the suites.
#
#   test.sh          everything (what .ci/run runs)
#   test.sh --fast   the daily subset: the linter and type checks, the shell's unit
#                    tests, the backend's unit and API tests (no real launches, nothing
#                    marked slow) and the page's unit tests
#
# Suites run side by side where they can: the checks, the shell's unit tests, the
# backend's suite, the page's unit tests and the page runs (headless browsers taking
# scenario files from one queue, see test-frontend.sh) start together once the build is done:
# the page runs need only the built page and backend, and as the longest suite they
# must not wait for another. The shell's window runs follow its unit tests (the page
# in the shell window last). Each suite's output is shown whole when it ends.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEN_BUILD_DIR:-$root/build}
fast=0
case "${1:-}" in
  --fast) fast=1 ;;
  "") ;;
  *) echo "usage: test.sh [--fast]"; exit 2 ;;
esac
. "$root/scripts/leftovers.sh"

run_started=$(date +%s)
load_at_start=$(cut -d' ' -f1 /proc/loadavg)
# The order and time of every step, for the table at the end.
steps=()
declare -A step_start step_took step_result step_cpu

clock() {  # seconds as m:ss
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# The processor time this shell's ended children used, in whole seconds, written to a
# file: the second line of `times` (user and system), which counts every process they
# waited for in turn. The whole run is bound by the processor, so this says what each
# suite costs the others. (`times` runs in this shell: a subshell would count its own.)
children_cpu_to() {
  local t
  t=$(mktemp)
  times >"$t"
  sed -n 2p "$t" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }' >"$1"
  rm -f "$t"
}

# The build's output is kept so that a failure ends with its cause: whoever
# reads only the last lines of the run still sees why it stopped.
build_log=$(mktemp)
steps+=(build); step_start[build]=0
if ! bash "$root/scripts/build.sh" 2>&1 | tee "$build_log"; then
  echo "=== the build's last lines:"
  tail -n 40 "$build_log"
  rm -f "$build_log"
  echo "build failed"; echo "suites: 0 passed, 1 failed"; exit 1
fi
rm -f "$build_log"
step_took[build]=$(($(date +%s) - run_started)); step_result[build]=passed
build_cpu=$(mktemp); children_cpu_to "$build_cpu"; step_cpu[build]=$(cat "$build_cpu"); rm -f "$build_cpu"
build=$(cd "$build" && pwd)

# Every process a suite starts inherits its mark (see scripts/leftovers.sh), so one
# that outlives its suite can be told from the processes of anyone else on the machine.
run_id="$$-$(date +%s%N)"
logs=$(mktemp -d)
# Suites that give a failed test one more run name it here (see shell_e2e).
export ORVEN_RETRIED_LOG="$logs/retried"
trap 'rm -rf "$logs"' EXIT

# CTest counts a skipped test as passed. Every test can run here and in CI,
# so one that did not run fails the suite, by name, instead of passing empty.
run_ctest() {
  local out status
  out=$(mktemp)
  ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if grep -q "^The following tests did not run:" "$out"; then
    sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - /did not run: /p' "$out"
    status=1
  fi
  rm -f "$out"
  return "$status"
}

# An end-to-end test that fails gets one more run, because a loaded machine
# can make a real window miss a paint or a click. Each one retried is named
# here and again at the end of the run, so a flaky test shows instead of
# hiding behind the retry; the suite passes when every retried test passed
# its second run. (The suite runs in a shell of its own: it writes its retries
# to a file the run reads back.)
shell_e2e() {
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  run_ctest -j3 -L e2e && return 0
  local names name status=0
  mapfile -t names < <(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  [ ${#names[@]} -gt 0 ] || return 1
  for name in "${names[@]}"; do
    echo "retried: $name"
    if run_ctest -R "^${name}\$"; then
      echo "$name (passed on the second run)" >>"$logs/retried"
    else
      echo "$name (failed again)" >>"$logs/retried"
      status=1
    fi
  done
  return $status
}

# A suite runs in the background in a shell of its own that carries its mark; its
# output goes to a log shown when it ends.
declare -A suite_pid
running=()
launch() {
  local name=$1; shift
  steps+=("$name")
  step_start[$name]=$(($(date +%s) - run_started))
  (
    suite_enter "$run_id" "$name"
    "$@" >"$logs/$name.log" 2>&1
    status=$?
    children_cpu_to "$logs/$name.cpu"
    echo "$status" >"$logs/$name.status"
  ) &
  suite_pid[$name]=$!
  running+=("$name")
}

passed=0; failed=0
# How each runner names a failed test: page runs, pytest, ctest, Vitest (a failed test, and
# an error outside any test, which fails a run whose tests all passed).
failure_lines='^e2e: (FAIL|where)|^FAILED |Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)|^ +(FAIL|×) |^Error: \[vitest|^ +Errors +[0-9]+ error'
# Shows a suite that has ended, checks what it left running, and counts it.
settle() {
  local name=$1 status pid left
  step_took[$name]=$(($(date +%s) - run_started - step_start[$name]))
  step_cpu[$name]=$(cat "$logs/$name.cpu" 2>/dev/null)
  echo "=== $name"
  cat "$logs/$name.log"
  status=$(cat "$logs/$name.status" 2>/dev/null)
  # An empty or missing status (a full disk could not take it) is a failure.
  [[ "$status" =~ ^[0-9]+$ ]] || status=1
  # Ended processes may take a moment to go: the check waits a few seconds first.
  for _ in $(seq 1 50); do
    left=$(suite_leftovers "$run_id" "$name")
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "=== $name left processes running:"
    for pid in $left; do
      echo "left running: pid $pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    done
    status=1
  fi
  # Whatever is left is ended, so that it cannot upset the suites still running.
  suite_release "$run_id" "$name"
  if [ "$status" = 0 ]; then
    passed=$((passed + 1)); step_result[$name]=passed
  else
    failed=$((failed + 1)); step_result[$name]=FAILED
    echo "=== $name FAILED"
    # The lines naming what failed, repeated at the end where a cut log still shows them.
    # A failure no line names (a runner that stopped, a set-up step) shows the log's end.
    { grep -E "$failure_lines" "$logs/$name.log" | head -n 30 | sed "s/^/$name: /"
      # pytest's failed asserts and the warnings the code logged meanwhile: on a machine
      # where the log is gone, the why of a failure seen only there.
      sed -n '/^=* FAILURES =*$/,$p' "$logs/$name.log" | grep -E '^E  |^(WARNING|ERROR|CRITICAL) ' \
        | cut -c1-400 | head -n 40 | sed "s/^/$name: /"
      grep -qE "$failure_lines" "$logs/$name.log" || [ -n "$left" ] || tail -n 15 "$logs/$name.log" | sed "s/^/$name: /"
      [ -n "$left" ] && echo "$name: left processes running"; } >>"$logs/failures"
  fi
}

# Waits for any running suite to end and answers its name in `ended`.
ended=""
wait_any() {
  local name pid
  while :; do
    for name in "${running[@]}"; do
      if [ -f "$logs/$name.status" ] || ! kill -0 "${suite_pid[$name]}" 2>/dev/null; then
        wait "${suite_pid[$name]}" 2>/dev/null
        ended=$name
        local rest=()
        for pid in "${running[@]}"; do [ "$pid" != "$name" ] && rest+=("$pid"); done
        running=("${rest[@]}")
        return 0
      fi
    done
    wait -n 2>/dev/null || sleep 0.2
  done
}

tier=(); [ "$fast" = 1 ] && tier=(--fast)
launch checks bash "$root/scripts/check.sh" "$build"
launch shell run_ctest -j"$(nproc)" -LE e2e
[ -f "$root/scripts/test-backend.sh" ] && launch backend bash "$root/scripts/test-backend.sh" "$build" "${tier[@]}"
[ -f "$root/scripts/test-frontend.sh" ] && launch frontend-unit bash "$root/scripts/test-frontend.sh" "$build" unit
[ "$fast" = 0 ] && [ -f "$root/scripts/test-frontend.sh" ] && launch page-runs bash "$root/scripts/test-frontend.sh" "$build" pages

# Which suite starts when another one ends.
declare -A after
if [ "$fast" = 0 ]; then
  after[shell]="shell-e2e"
  after[shell-e2e]="shell-window"
fi
start_next() {
  case "$1" in
    shell-e2e) launch shell-e2e shell_e2e ;;
    shell-window) launch shell-window bash "$root/scripts/test-frontend.sh" "$build" window ;;
  esac
}
while [ ${#running[@]} -gt 0 ]; do
  wait_any
  settle "$ended"
  [ -n "${after[$ended]:-}" ] && start_next "${after[$ended]}"
  # Suites of scripts/test-*.sh other than the two above run once the first ones are done.
  if [ "$fast" = 0 ] && [ ${#running[@]} -eq 0 ]; then
    for s in "$root"/scripts/test-*.sh; do
      name=$(basename "$s" .sh)
      case "$name" in test-backend|test-frontend) continue ;; esac
      [ -n "${step_start[$name]:-}" ] && continue
      launch "$name" bash "$s" "$build"
    done
  fi
done

if [ -f "$logs/retried" ]; then
  while read -r r; do echo "retried: $r"; done <"$logs/retried"
fi
if [ -f "$logs/failures" ]; then
  echo "=== what failed"
  cat "$logs/failures"
fi
whole=$(($(date +%s) - run_started))
echo "=== order and time of the steps (load average $load_at_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end)"
printf '%-18s %8s %8s %9s  %s\n' step started took "cpu" result
cpu_sum=0
for name in "${steps[@]}"; do
  cpu=${step_cpu[$name]:-}
  [[ "$cpu" =~ ^[0-9]+$ ]] && cpu_sum=$((cpu_sum + cpu)) && cpu=$(clock "$cpu")
  printf '%-18s %8s %8s %9s  %s\n' "$name" "$(clock "${step_start[$name]}")" "$(clock "${step_took[$name]:-0}")" "${cpu:--}" "${step_result[$name]:-not run}"
done
printf '%-18s %8s %8s %9s\n' "whole run" "" "$(clock "$whole")" "$(clock "$cpu_sum")"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
