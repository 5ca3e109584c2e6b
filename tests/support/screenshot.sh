#!/usr/bin/env bash
# Saves the whole screen of $DISPLAY as a PNG file.
# Usage (inside run-in-display.sh): tests/support/screenshot.sh OUT.png
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.png" >&2; exit 2; }
: "${DISPLAY:?screenshot.sh needs a DISPLAY (run it inside run-in-display.sh)}"
mkdir -p "$(dirname "$1")"
import -display "$DISPLAY" -window root "$1"
