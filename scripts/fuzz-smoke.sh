#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (only the fuzzers and what they link) and runs each briefly
# over its seed corpus, as many at a time as there are processors.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f fuzz/CMakeLists.txt ] || exit 0
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-$(nproc)}"

# Runs one fuzzer over a copy of its corpus; prints the tail of its log and fails when it finds a fault.
run_fuzzer() {
  local target=$1 name corpus work status=0
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz smoke: $name (${seconds}s)"
  "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -50 "$work.log"
    echo "fuzz smoke: $name failed"
  fi
  rm -rf "$work" "$work.log"
  return "$status"
}

pids=()
failed=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue  # skip build folders such as *_autogen
  run_fuzzer "$target" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
