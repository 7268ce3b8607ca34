#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each for a bounded time,
# two at a time, starting from its committed seeds.
#   scripts/run-fuzzers.sh [seconds per target, default 60] [target...]
# New inputs go to build/fuzz/corpus/<target> (kept between runs); a crash or
# a failed property leaves its input in build/fuzz/artifacts/ and fails the
# run. Prints executions per second and coverage for every target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=(bridge url local_request semver z85 wildcard ico res bundler)
fi

start=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

out=build/fuzz/fuzz-runs
mkdir -p "$out" build/fuzz/artifacts
run_one() {
  local name=$1
  local corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="build/fuzz/artifacts/$name-")
  [[ -f tests/fuzz/$name.dict ]] && options+=(-dict="tests/fuzz/$name.dict")
  if build/fuzz/tests/fuzz/fuzz_"$name" "${options[@]}" "$corpus" "tests/fuzz/$name" \
      >"$out/$name.log" 2>&1; then
    echo ok >"$out/$name.status"
  else
    echo failed >"$out/$name.status"
  fi
}

running=0
for name in "${targets[@]}"; do
  rm -f "$out/$name.status"
  run_one "$name" &
  running=$((running + 1))
  if ((running >= 2)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-14s %10s %8s %8s %s\n' target execs/s cov ft result
for name in "${targets[@]}"; do
  log=$out/$name.log
  status=$(cat "$out/$name.status" 2>/dev/null || echo failed)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-14s %10s %8s %8s %s\n' "$name" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$status"
  if [[ $status != ok ]]; then
    failed=1
    echo "--- $name ($log):" >&2
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
  fi
done
echo "fuzzing took $((SECONDS - start)) s"
exit "$failed"
