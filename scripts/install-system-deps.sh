#!/usr/bin/env bash
# Installs every Debian package that building, running and testing ORVEN needs.
# Safe to run again: apt only adds what is missing.
set -euo pipefail

packages=(
  # shell build
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsodium-dev libbrotli-dev zlib1g-dev libayatana-appindicator3-dev libnotify-dev libepoxy-dev
  googletest libgtest-dev libgmock-dev
  # backend
  python3 python3-venv python3-pip
  # tests: display, session bus, login keyring, desktop doubles, signatures, browser, screenshots
  xvfb xauth dbus dbus-x11 gnome-keyring python3-gi gir1.2-glib-2.0 dunst xdotool
  imagemagick x11-apps x11-utils webkit2gtk-driver minisign openssl curl
  chromium fonts-dejavu-core procps psmisc iproute2 util-linux poppler-utils
)

. "$(dirname "$0")/retry.sh"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  retry $SUDO apt-get update -q
  retry $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  retry $SUDO apt-get install -y -q nodejs npm
fi
bash "$(dirname "$0")/check-node.sh"
