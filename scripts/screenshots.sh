#!/usr/bin/env bash
# Pictures of every window for review, in Chinese and in English:
#   scripts/screenshots.sh DIR [IMAGE...]   writes DIR/zh/*.png and DIR/en/*.png
# over the images named, or the demo disk when none is named; DIR/x2/ holds
# them at a scale factor of 2, DIR/dark/ under a dark desktop palette.
set -euo pipefail
out=${1:?usage: scripts/screenshots.sh DIR [IMAGE...]}
shift
images=()
for image in "$@"; do images+=("$(realpath "$image")"); done
mkdir -p "$out"
out=$(realpath "$out")
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >&2
[ ${#images[@]} -gt 0 ] || images=("$(realpath "$(ensure_demo_disk)")")
in_language() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$1" build/release/src/velmora --screenshots "$2" "${images[@]}"; }
for variant in "" x2 dark; do
  case $variant in
    x2) export QT_SCALE_FACTOR=2 ;;
    dark) unset QT_SCALE_FACTOR; export VELMORA_DESKTOP_PALETTE=dark ;;
  esac
  in_language zh_CN.UTF-8 "$out/$variant/zh"
  in_language C.UTF-8 "$out/$variant/en"
done
