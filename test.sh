#!/usr/bin/env bash
# Builds Velmora with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/lib/setup.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"
build build/test -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
cd build/test
ctest --output-on-failure -j "$(nproc)" "$@"
