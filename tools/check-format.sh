#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it with the
# root's .clang-format, and names the files; `clang-format -i FILE` mends one.
set -uo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp')
status=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "sin formato: $f"
    status=1
  fi
done
exit $status
