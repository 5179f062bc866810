#!/usr/bin/env bash
# A damaged whisper.cpp download must stop the configure step and be deleted: configures a
# throw-away project whose download folder holds a truncated copy of the real tarball.
# Usage: integridad_whisper.sh FETCH_CMAKE CACHED_TARBALL
set -euo pipefail
fetch=$1
tarball=$2
[ -f "$tarball" ] || { echo "no hay tarball en caché: $tarball"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src" "$tmp/b/_deps/whisper-npm"
cat > "$tmp/src/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(integridad C CXX)
include($fetch)
CM
head -c 100000 "$tarball" > "$tmp/b/_deps/whisper-npm/$(basename "$tarball")"
if cmake -S "$tmp/src" -B "$tmp/b" >"$tmp/log" 2>&1; then
  echo "el configure aceptó un tarball dañado"; cat "$tmp/log"; exit 1
fi
grep -q "SHA-512 no coincide" "$tmp/log" || { echo "falló por otro motivo:"; cat "$tmp/log"; exit 1; }
[ ! -e "$tmp/b/_deps/whisper-npm/$(basename "$tarball")" ] || { echo "el tarball dañado quedó"; exit 1; }
[ ! -e "$tmp/b/_deps/whisper-npm/src" ] || { echo "se extrajo algo"; exit 1; }
echo "ok: el tarball dañado detuvo el configure y se borró"
