#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f fuzz/CMakeLists.txt ] || exit 0
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
seconds="${FUZZ_SECONDS:-20}"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue  # skip build folders such as *_autogen
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz smoke: $name (${seconds}s)"
  "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1 || {
    tail -50 "$work.log"; echo "fuzz smoke: $name failed"; exit 1; }
  rm -rf "$work" "$work.log"
done
