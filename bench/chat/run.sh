#!/usr/bin/env bash
# Builds and runs the chat benchmark in the given build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
cmake --build "$build_dir" --target bench_chat >/dev/null
"$build_dir/bench/chat/bench_chat"
