#!/usr/bin/env bash
# Builds and runs the dictation benchmark in the given build folder (default: build).
# Extra arguments go to the program (--solo-resampleo, --repeticiones N).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
shift || true
cmake --build "$build_dir" --target bench_voz >/dev/null
"$build_dir/bench/voz/bench_voz" "$@"
