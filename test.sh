#!/usr/bin/env bash
# Builds Velmora with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib/setup.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"
build build/test -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON

# A test that crashed cannot detach the loop devices it attached; detach those
# whose backing file lies in a test's scratch folder, and no others.
detach_test_loops() {
  command -v losetup >/dev/null 2>&1 || return 0
  losetup -l -n -O NAME,BACK-FILE 2>/dev/null | while read -r dev file; do
    case "$file" in "${TMPDIR:-/tmp}"/velmora-test-*) losetup -d "$dev" 2>/dev/null || true ;; esac
  done
}
trap detach_test_loops EXIT

cd build/test
ctest --output-on-failure -j "$(nproc)" "$@"
