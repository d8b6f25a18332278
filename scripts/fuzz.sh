#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for a bounded time, all at once, each on a copy of
# its kept inputs (tests/data/fuzz/<target>/: seeds, corpus, past findings) in a temporary
# folder. Any crash, leak, timeout (over 2 s for one input) or out-of-memory (over 1 GB in
# all, or one allocation over 128 MB, which no input of a few kilobytes may cause) fails the
# script; the input that did it is kept in the target's folder under $CORVEL_FUZZ_OUT
# (default build/fuzz/findings).
# Usage: scripts/fuzz.sh [seconds per target, at most 30; default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
if [ "$seconds" -gt 30 ]; then seconds=30; fi
programs=build/fuzz/fuzz
out=${CORVEL_FUZZ_OUT:-build/fuzz/findings}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets=()
for program in "$programs"/fuzz_*; do
  targets+=("${program##*/fuzz_}")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz program in $programs" >&2
  exit 1
fi

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$out/$target"
  cp tests/data/fuzz/"$target"/* "$work/$target/corpus/"
  # The outer limit catches a program that hangs where libFuzzer's own timer cannot.
  timeout $((seconds + 60)) "$programs/fuzz_$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=128 \
    -artifact_prefix="$out/$target/" -print_final_stats=1 "$work/$target/corpus" >"$work/$target/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")
    cov=$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -1)
    echo "fuzz $target: ok, $runs runs, $cov"
  else
    failed=1
    echo "fuzz $target: FAILED (the input is in $out/$target/)"
    grep -E 'ERROR|SUMMARY|check failed|#[0-9]+ 0x' "$work/$target/log" | head -30
  fi
done
exit $failed
