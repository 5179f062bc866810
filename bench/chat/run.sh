#!/usr/bin/env bash
# Builds and runs the chat benchmark in the given build folder (default: build). Run as root, it
# runs again as the ordinary user nobody, whose confined runs get namespaces of their own making.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
cmake --build "$build_dir" --target bench_chat >/dev/null
bench=$(realpath "$build_dir/bench/chat/bench_chat")
status=0
"$bench" || status=$?
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  echo "--- again as the ordinary user nobody ---"
  (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups "$bench") || status=$?
fi
exit $status
