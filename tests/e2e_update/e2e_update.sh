#!/usr/bin/env bash
# The update road in the real window, three times against the stand-in
# backend and the stand-in HTTPS update server:
#   1. Terms not accepted, then offline mode on: the check answers null, the
#      install is refused, and the update server sees no request.
#   2. A tampered package: the install is refused with the signature error and
#      the backend comes back, which the page is told; the tree is untouched.
#   3. A good package: the shell exits 0, the helper swaps the tree in and
#      starts the new build, and the user's data is still there.
# Usage: e2e_update.sh <orven-updatepage> <stand-in backend> <update helper>
set -uo pipefail
binary=$1
standin=$2
helper=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
support=$here/../support

inner() {
  set -uo pipefail
  fail() { echo "FAIL: $*"; exit 1; }
  home=$ORVEN_TEST_HOME
  install=$home/install
  srv=$home/server
  mkdir -p "$install/backend" "$srv"
  cp "$binary" "$install/orven"
  cp "$helper" "$install/orven-update-helper"
  cp "$standin" "$install/backend/orven-backend"
  # The files the guard asks about; nothing holds them here.
  grep -o '"backend/_internal[^"]*"' "$root/config/updater.h" | tr -d '"' | while read -r probe; do
    mkdir -p "$(dirname "$install/$probe")"
    cp /lib/x86_64-linux-gnu/libz.so.1 "$install/$probe"
  done

  # The stand-in update server with a certificate made for this run.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$srv/key.pem" \
    -out "$srv/cert.pem" -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 \
    || fail "openssl could not make the certificate"
  echo '{}' >"$srv/routes.json"
  /usr/bin/python3 "$root/tests/standins/update_server.py" --root "$srv" --cert "$srv/cert.pem" --key "$srv/key.pem" \
    --port-file "$srv/port" &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -f "$srv/port" ] && break; sleep 0.05; done
  uport=$(cat "$srv/port")
  base=https://127.0.0.1:$uport

  # The new build, packed and signed with a throw-away key.
  minisign -G -W -p "$home/test.pub" -s "$home/test.key" >/dev/null 2>&1 || fail "minisign -G"
  new=$home/newbuild
  mkdir -p "$new/backend"
  printf '#!/bin/sh\necho "new build started" > "%s/new-started.tmp" && mv "%s/new-started.tmp" "%s/new-started"\n' \
    "$home" "$home" "$home" >"$new/orven"
  chmod 755 "$new/orven"
  cp "$helper" "$new/orven-update-helper"
  cp "$standin" "$new/backend/orven-backend"
  /usr/bin/python3 "$root/scripts/make-update-package.py" --tree "$new" --version 9.0.0 --key "$home/test.key" \
    --url "$base/package.tar.gz" --out "$srv/release" >/dev/null || fail "packaging"
  cp "$srv/release/orven-9.0.0-linux-x86_64.tar.gz" "$srv/package.tar.gz"
  cp "$srv/release/latest.json" "$srv/latest.json"
  # The same manifest, pointing at a package with one byte changed.
  cp "$srv/package.tar.gz" "$srv/tampered.tar.gz"
  printf 'X' | dd of="$srv/tampered.tar.gz" bs=1 seek=100 conv=notrunc 2>/dev/null
  sed "s#$base/package.tar.gz#$base/tampered.tar.gz#" "$srv/latest.json" >"$srv/tampered.json"

  cat >"$home/updater.json" <<JSON
{"endpoint":"$base/latest.json","test_endpoint":"$base/latest-test.json","ca_file":"$srv/cert.pem",
 "pubkey":"$(base64 -w0 "$home/test.pub")"}
JSON
  data=$XDG_DATA_HOME/com.orven.app/orven_data
  mkdir -p "$data"
  echo "the user's work" >"$data/user-file"

  run_shell() { # <name> <terms accepted: true|false> <manifest file> [offline: true|false]
    local name=$1 accepted=$2 manifest=$3 offline=${4:-false}
    local terms='{}'
    [ "$accepted" = true ] && terms='{\"accepted_version\":\"1.0\"}'
    journal=$home/journal-$name.jsonl
    cat >"$home/script-$name.json" <<JSON
{"token":"e2e-token","journal":"$journal","shutdown":"exit",
 "routes":{"GET /legal/status":{"body":"$terms"},
           "GET /settings/offline":{"body":"{\"data\":{\"enabled\":$offline}}"},
           "POST /system/update-preflight":{"body":"{\"data\":{\"safe\":true}}"}}}
JSON
    cat >"$srv/routes.json" <<JSON
{"/latest.json":{"file":"$manifest"},"/package.tar.gz":{"file":"package.tar.gz"},
 "/tampered.tar.gz":{"file":"tampered.tar.gz"}}
JSON
    : >"$srv/requests.log"
    report=$home/report-$name.json
    bport=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    ORVEN_BACKEND_PORT=$bport ORVEN_STANDIN_SCRIPT=$home/script-$name.json ORVEN_TEST_REPORT=$report \
      ORVEN_TEST_UPDATER=$home/updater.json timeout 120 "$install/orven" >"$home/shell-$name.out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || { cat "$home/shell-$name.out"; fail "$name: the shell should exit with code 0, got $status"; }
    [ -f "$report" ] || { cat "$home/shell-$name.out"; fail "$name: the page sent no report"; }
  }

  check() { # <report> <journal> <requests.log> <python condition lines...>
    /usr/bin/python3 - "$@" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
journal = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
requests = [l.strip() for l in open(sys.argv[3]) if l.strip()]
names = [e["name"] for e in r.get("events", [])]
starts = [e for e in journal if e.get("event") == "start"]
failures = [c for c in sys.argv[4:] if not eval(c)]
if failures:
    print("FAIL:", "; ".join(failures))
    print(json.dumps(r, indent=2)); print(requests); print(len(starts), "backend starts")
    sys.exit(1)
PY
  }

  # 1. Terms not accepted.
  run_shell terms false latest.json
  check "$report" "$journal" "$srv/requests.log" \
    'r.get("check", "missing") is None' \
    'r.get("installError") == "Accept the Terms of Use before checking for or installing an update."' \
    'requests == []' 'names == []' || fail "terms"

  # 1b. Offline mode on.
  run_shell offline true latest.json true
  check "$report" "$journal" "$srv/requests.log" \
    'r.get("check", "missing") is None' \
    'r.get("installError") == "Offline mode is on. Turn it off in Settings to check for or install an update."' \
    'requests == []' 'names == []' || fail "offline"

  # 2. A tampered package.
  run_shell tampered true tampered.json
  check "$report" "$journal" "$srv/requests.log" \
    'r.get("check", {}).get("version") == "9.0.0"' \
    'r.get("installError") == "the package signature does not verify"' \
    '"update-installing" in names and "update-blocked" not in names' \
    'r.get("readyAfterRestart") is True' 'len(starts) == 2' || { cat "$home/shell-tampered.out"; fail "tampered"; }
  grep -q "updater failed after the backend was stopped — restarted backend sidecar" "$home/shell-tampered.out" \
    || fail "tampered: the backend was not started again"
  cmp -s "$binary" "$install/orven" || fail "tampered: the install tree changed"

  # 3. A good package. The page reports before the install, which ends the
  # shell without an answer.
  run_shell good true latest.json
  check "$report" "$journal" "$srv/requests.log" \
    'r.get("check", {}).get("version") == "9.0.0"' '"GET /package.tar.gz" in requests' \
    || { cat "$home/shell-good.out"; fail "good"; }
  grep -q "updater guard: Restart Manager: queried 3 probe file(s), nothing holds them" "$home/shell-good.out" \
    || fail "good: the guard did not clear the install"
  grep -q "the helper applies it once the shell has exited" "$home/shell-good.out" || fail "good: nothing was staged"
  for _ in $(seq 200); do [ -f "$home/new-started" ] && break; sleep 0.05; done
  [ -f "$home/new-started" ] || { cat "$data/update_helper.log" 2>/dev/null; fail "good: the new build did not start"; }
  grep -q "new build started" "$install/orven" || fail "good: the install tree was not swapped"
  [ "$(cat "$data/user-file")" = "the user's work" ] || fail "good: the user's data is gone"
  # The helper removes the old tree after it started the new build.
  for _ in $(seq 200); do grep -q "update helper: update applied" "$data/update_helper.log" 2>/dev/null && break; sleep 0.05; done
  grep -q "update helper: update applied" "$data/update_helper.log" || fail "good: the helper did not finish"
  ls -d "$home"/.install.new-* >/dev/null 2>&1 && fail "good: a leftover tree"
  echo "e2e update: all checks passed"
}
export -f inner
export binary standin helper root support
"$support/run-in-display.sh" -- bash -c inner
