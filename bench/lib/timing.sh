# Timing helpers shared by the benchmark scripts. Set RUNS first.

# best_of CMD...: the shortest wall time of RUNS runs, in seconds; fails when
# a run fails.
best_of() {
  local best="" t out
  out=$(mktemp)
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f %e -o "$out" "$@" >/dev/null 2>&1 || { rm -f "$out"; return 1; }
    t=$(cat "$out")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  rm -f "$out"
  echo "$best"
}

# best_into OUT CMD...: best_of with the folder OUT removed before each run
# (its removal not timed), so every run creates all its files anew; the last
# run's standard error is kept in OUT.error.
best_into() {
  local into=$1 best="" t out
  shift
  out=$(mktemp)
  for _ in $(seq "$RUNS"); do
    rm -rf "$into"
    /usr/bin/time -f %e -o "$out" "$@" >/dev/null 2>"$into.error" || { rm -f "$out"; return 1; }
    t=$(cat "$out")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  rm -f "$out"
  echo "$best"
}

# ratio A B: A/B; the times have a resolution of 10 ms, so B may be 0.
ratio() { awk "BEGIN{if ($2 > 0) printf \"%.2f\", $1 / $2; else printf \"n/a\"}"; }
