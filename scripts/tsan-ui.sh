#!/usr/bin/env bash
# Builds the window tests with ThreadSanitizer in build/tsan and runs them:
# the runner, the relay and the message boxes cross threads, and a race there
# shows only under the sanitizer. Uses the fixture images of build/test
# (./test.sh makes them); tests that need one skip without it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" fuse3
dir=build/tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
# The window tests and what they start, not the whole tree.
ninja -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -C "$dir" velmora_ui_tests velmora_widget_tests velmora_faulty_fs
if [ -d build/test/fixtures ] && [ ! -e "$dir/fixtures" ]; then
  ln -s "$PWD/build/test/fixtures" "$dir/fixtures"
fi

export QT_QPA_PLATFORM=offscreen LANG=zh_CN.UTF-8
# QProcess starts its children through vfork, which leaves the sanitizer
# taking the parent for a forked child: its next thread would end the run.
# Every child here executes a program at once.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/scripts/tsan/qt.supp"
"$dir/tests/velmora_widget_tests"
"$dir/tests/velmora_ui_tests"
echo "tsan-ui: the window tests ran clean under ThreadSanitizer"
