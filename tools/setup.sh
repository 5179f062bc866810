#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: Debian packages and the web side's
# npm packages. Quick when everything is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates nodejs npm clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libx11-dev libxext-dev libxtst-dev libsqlite3-dev python3
  libfontconfig-dev fontconfig
  nlohmann-json3-dev libbrotli-dev brotli libsoup-3.0-dev libsodium-dev libsecret-1-dev
  portaudio19-dev libpulse-dev libsoxr-dev libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 xdotool imagemagick librsvg2-bin
  chromium
  pulseaudio pulseaudio-utils libasound2-plugins sox espeak-ng
  gnome-keyring
  postgresql
  bubblewrap slirp4netns
  minisign libglib2.0-bin
)

# One query for all packages (one per package takes seconds), looked up in the shell itself
# (a grep per package costs most of a second on a loaded machine).
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  # nodejs/npm may come from elsewhere on a developer machine: a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando paquetes de Debian: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi

# npm ci only when a lock file changed since its last install.
for pkg in web platform/server; do
  stamp=$pkg/node_modules/.tarvo-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s "$pkg/package-lock.json" "$stamp"; then
    (cd "$pkg" && npm ci --no-audit --no-fund)
    cp "$pkg/package-lock.json" "$stamp"
  fi
done
