#!/usr/bin/env bash
# Checks that node and npm are present and that node is recent enough for the web
# application's toolchain: the version frontend/package.json declares under
# "engines" (Debian 12's own nodejs package, 18.19, is enough).
# Exits non-zero with a plain explanation otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
manifest="$root/frontend/package.json"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "ORVEN's web application needs Node.js with npm; none was found." >&2
  echo "On Debian 12: sudo apt-get install nodejs npm" >&2
  exit 1
fi

# The declared minimum is written ">=MAJOR.MINOR"; node itself compares, so the
# check works the same on every shell.
if ! node -e '
  const want = require(process.argv[1]).engines.node.replace(/^>=\s*/, "").split(".").map(Number);
  const have = process.versions.node.split(".").map(Number);
  for (let i = 0; i < want.length; i++) {
    if ((have[i] || 0) > want[i]) process.exit(0);
    if ((have[i] || 0) < want[i]) {
      console.error("ORVEN\x27s web application needs Node.js " + want.join(".") + " or newer; this machine has v" +
        process.versions.node + " (" + process.execPath + ").");
      console.error("Install a newer nodejs (Debian 12\x27s own package is 18.19) and run this again.");
      process.exit(1);
    }
  }
' "$manifest"; then
  exit 1
fi
