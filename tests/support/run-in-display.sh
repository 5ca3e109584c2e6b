#!/usr/bin/env bash
# Runs one command on a display and a session bus of its own, and takes both
# down afterwards, so nothing a test starts can reach the desktop it runs on
# or outlive it.
#
# Usage: tests/support/run-in-display.sh [--size WxH] [--home DIR] -- COMMAND [ARGS...]
#
#   --size WxH   screen size of the private X server (default 1600x1000).
#   --home DIR   use DIR as HOME and put the XDG folders inside it; without it
#                a fresh temporary home is made and removed afterwards.
#
# The command runs with:
#   DISPLAY                  a private Xvfb server (a free display number)
#   DBUS_SESSION_BUS_ADDRESS a private bus (dbus-run-session with
#                            tests/support/session-bus.conf: no service is
#                            ever activated on demand)
#   HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR
#                            inside the test home
#   ORVEN_TEST_HOME          the test home, for the command's own files
#   NO_AT_BRIDGE=1           no accessibility bus is started
#   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1  WebKit's bubblewrap sandbox
#                            cannot nest inside a container
# The exit status is the command's. Screenshots: tests/support/screenshot.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
size=1600x1000
home=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --home) home=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] [--home DIR] -- COMMAND [ARGS...]" >&2; exit 2; }

own_home=0
if [ -z "$home" ]; then home=$(mktemp -d /tmp/orven-test-home.XXXXXX); own_home=1; fi
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"

# Xvfb picks a free display number itself and writes it to the given fd. Two
# servers starting in the same instant can both reach for one number, and the
# loser exits at once instead of taking the next: it is started again.
display_number=""
for attempt in 1 2 3; do
  fifo=$(mktemp -u /tmp/orven-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display_number <"$fifo"
  rm -f "$fifo"
  [ -n "${display_number:-}" ] && break
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  echo "run-in-display: Xvfb did not start (attempt $attempt)" >&2
  sleep "0.$((RANDOM % 9 + 1))"
done
if [ -z "${display_number:-}" ]; then
  echo "run-in-display: Xvfb did not start" >&2
  exit 1
fi

cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  if [ "$own_home" = 1 ]; then rm -rf "$home"; fi
}
trap cleanup EXIT

env DISPLAY=":$display_number" \
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" ORVEN_TEST_HOME="$home" \
  NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
  dbus-run-session --config-file="$here/session-bus.conf" -- "$@"
