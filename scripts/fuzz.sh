#!/usr/bin/env bash
# Runs every fuzzer (or the ones named) for SECONDS each, up to JOBS at once,
# then prints per target the executions, the coverage reached and what was
# found. Exits 1 when any target found a crash, a hang (over 1 s for one
# input), a leak or an out-of-memory.
#   scripts/fuzz.sh [-j JOBS] SECONDS [TARGET...]
#
# Builds with clang into build/fuzz. Each target's corpus grows in
# build/fuzz/corpus/TARGET from the seeds (fuzz/make-seeds.sh) and the inputs
# kept in fuzz/regressions/TARGET; findings land in build/fuzz/findings/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/setup.sh

jobs=$(nproc)
if [ "${1:-}" = "-j" ]; then jobs=$2; shift 2; fi
seconds=${1:?usage: scripts/fuzz.sh [-j JOBS] SECONDS [TARGET...]}
shift

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOL_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >&2

root=$PWD/build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$root"/fuzz/*_fuzzer; do targets+=("$(basename "$bin" _fuzzer)"); done
fi

# Seeds are made again whenever the scripts that make them change.
if [ -f fuzz/make-seeds.sh ]; then
  stamp=$(cat fuzz/make-seeds.sh fuzz/pack-image.py fuzz/seeds/*.cpp 2>/dev/null | sha256sum | cut -d" " -f1)
  if [ "$(cat "$root/seeds.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$root/seeds"
    VELMORA_CLI=$root/src/velmora-cli VELMORA_SEED_WRITER=$root/fuzz/seeds/velmora_fuzz_seed_writer \
      bash fuzz/make-seeds.sh "$root/seeds" >&2
    echo "$stamp" >"$root/seeds.stamp"
  fi
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_target() {
  local t=$1
  local corpus=$root/corpus/$t findings=$root/findings/$t
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$root/logs"
  local inputs=("$corpus")
  [ -d "$root/seeds/$t" ] && inputs+=("$root/seeds/$t")
  [ -d "$PWD/fuzz/regressions/$t" ] && inputs+=("$PWD/fuzz/regressions/$t")
  # Run from the findings folder: libFuzzer drops its artifacts in the cwd.
  ( cd "$findings" && "$root/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
      -print_final_stats=1 "${inputs[@]}" ) >"$root/logs/$t.log" 2>&1 || true
}

for t in "${targets[@]}"; do
  [ -x "$root/fuzz/${t}_fuzzer" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

status=0
printf '%-18s %8s %12s %9s %6s %s\n' target seconds executions exec/s cov findings
for t in "${targets[@]}"; do
  log=$root/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$root/findings/$t" -maxdepth 1 -type f \
            \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  printf '%-18s %8s %12s %9s %6s %s\n' "$t" "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "$found"
  if [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    status=1
    echo "  $log:" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -3 | sed 's/^/    /' >&2 || true
  fi
done
exit $status
