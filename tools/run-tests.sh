#!/usr/bin/env bash
# Runs every test: the C++ tests (unit, then the window tests under a private X server and
# session bus), the cheap benchmarks, then the web tests. Exits non-zero when any group failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
export WEBKIT_DISABLE_DMABUF_RENDERER=1
status=0

echo "== C++ format (clang-format)"
tools/check-format.sh || status=1

echo "== C++ unit tests"
ctest --test-dir "$build_dir" -L unit --output-on-failure -j "$(nproc)" || status=1

if ctest --test-dir "$build_dir" -N -L 'gui|e2e' | grep -q 'Total Tests: [1-9]'; then
  echo "== C++ window and end-to-end tests (Xvfb)"
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$build_dir" -L 'gui|e2e' --output-on-failure || status=1
fi

if ctest --test-dir "$build_dir" -N -L bench | grep -q 'Total Tests: [1-9]'; then
  echo "== Cheap benchmarks (targets against a baseline in the same run)"
  ctest --test-dir "$build_dir" -L bench --output-on-failure || status=1
fi

echo "== Hosted platform tests (a private PostgreSQL per test file)"
(cd platform/server && npm run --silent typecheck && npx vitest run) || status=1

echo "== Web unit tests"
(cd web && npm run --silent typecheck && npm run --silent lint && npx vitest run) || status=1

if [ -f web/test/browser/run.mjs ]; then
  echo "== Web browser tests (Chromium)"
  (cd web && npm run --silent test:browser) || status=1
fi

exit $status
