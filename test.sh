#!/usr/bin/env bash
# Installs what is missing, builds everything once and runs every test:
# engine unit tests (native, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer), the wasm/native parity test, the viewer's unit
# and browser tests and the desktop application's tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

scripts/install-deps.sh || exit 1
scripts/build.sh native wasm || exit 1

passed=0
failed=0
stage() {
  local name="$1"
  shift
  echo "== test $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "== FAILED: $name"
    failed=$((failed + 1))
  fi
}

sanitized_unit_tests() {
  cmake --preset sanitize >/dev/null &&
    cmake --build build/sanitize --target unit_tests -j"$(nproc)" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build/sanitize --output-on-failure -j"$(nproc)"
}

stage "engine unit tests" ctest --test-dir build/native --output-on-failure -j"$(nproc)"
stage "engine unit tests (sanitizers)" sanitized_unit_tests
stage "fuzz (both targets, briefly)" fuzz/ci.sh
stage "wasm and native parity" node --test tests/wasm/
[ -x scripts/test-web.sh ] && stage "viewer" scripts/test-web.sh
[ -x scripts/test-desktop.sh ] && stage "desktop" bash -c 'scripts/build.sh desktop && scripts/test-desktop.sh'

echo "test stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
