#!/usr/bin/env bash
# Checks that node and npm are present and that node is recent enough for the web
# application's toolchain (the version frontend/package.json declares under
# "engines"). Debian 12's own nodejs package (18.19) is enough.
# Exits non-zero with a plain explanation otherwise.
set -euo pipefail
need_major=18
need_minor=19

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "ORVEN's web application needs Node.js ${need_major}.${need_minor} or newer with npm." >&2
  echo "On Debian 12: sudo apt-get install nodejs npm" >&2
  exit 1
fi

version=$(node --version)
IFS=. read -r major minor _ <<<"${version#v}"
if [ "$major" -lt "$need_major" ] || { [ "$major" -eq "$need_major" ] && [ "$minor" -lt "$need_minor" ]; }; then
  echo "ORVEN's web application needs Node.js ${need_major}.${need_minor} or newer; this machine has $version ($(command -v node))." >&2
  echo "Install a newer nodejs (Debian 12's own package is 18.19) and run this again." >&2
  exit 1
fi
