#!/usr/bin/env bash
# A hostile NTFS volume whose MFT holds 200,000 folders nested one in the
# next (a file in a few of them), in one run: velmora-cli ls --recursive as
# text and as JSON, and recover, each against the target of 5 s. The image
# (about 200 MiB) is made by the tests' MFT builder into a scratch folder.
#   bench/deep-tree-bench.sh [RUNS] [DEPTH]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time
build build/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null
runs=${1:-3}
depth=${2:-200000}
cli=build/release/src/velmora-cli
work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT
image=$work/deep.img
build/release/bench/deep_mft_image "$depth" "$image"
cat "$image" >/dev/null  # everything reads from the page cache

# best_of CMD...: the shortest wall time of RUNS runs, in seconds; fails when
# a run fails. Output goes to $work/out.txt.
best_of() {
  local best="" t
  for _ in $(seq "$runs"); do
    rm -rf "$work/recovered"
    /usr/bin/time -f %e -o "$work/time" "$@" >"$work/out.txt" 2>"$work/error" || {
      echo "failed: $* ($(tail -1 "$work/error"))" >&2
      return 1
    }
    t=$(cat "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
verdict() { awk "BEGIN{print ($1 <= 5) ? \"within\" : \"over\"}"; }

ls=("$cli" --quiet ls --image "$image" --part Partition0 --recursive)
echo "image: $depth nested folders, $(( $(stat -c %s "$image") >> 20 )) MiB, best of $runs runs"
t=$(best_of "${ls[@]}")
echo "ls --recursive:         ${t} s ($(verdict "$t") 5 s), $(( $(wc -l <"$work/out.txt") - 1 )) rows, $(( $(stat -c %s "$work/out.txt") >> 20 )) MiB"
t=$(best_of "$cli" --json "${ls[@]:1}")
echo "ls --recursive --json:  ${t} s ($(verdict "$t") 5 s), $(grep -c '"path"' "$work/out.txt") entries, $(( $(stat -c %s "$work/out.txt") >> 20 )) MiB"
t=$(best_of "$cli" --json --quiet recover --image "$image" --part Partition0 --out "$work/recovered")
echo "recover:                ${t} s ($(verdict "$t") 5 s), $(tr -d ' \n' <"$work/out.txt")"
/usr/bin/time -f %M -o "$work/rss" "${ls[@]}" >/dev/null 2>&1
echo "ls --recursive peak memory: $(( $(cat "$work/rss") >> 10 )) MiB"
