#!/usr/bin/env bash
# Builds the fuzz target of the standard MIDI file reader with clang and libFuzzer (ASan and
# UBSan on) in a tree of its own, then runs it for a few seconds from the seeds.
# Usage: run-fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]   (QIL_FUZZ_SECONDS also sets the time)
# Exit 0: no finding; 1: the target crashed (its input is kept in BUILD_DIR/findings);
# 77: clang could not build the tree (reported as skipped).
set -uo pipefail
src=$1
build=$2
seconds=${3:-${QIL_FUZZ_SECONDS:-6}}
seeds="$src/tests/platform/fuzz/seeds/midifile"
mkdir -p "$build"
log="$build/build.log"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if ! cmake -S "$src" -B "$build/tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIL_FUZZ=ON -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" >"$log" 2>&1; then
  echo "skipped: the clang tree does not configure (see $log)"
  tail -n 20 "$log"
  exit 77
fi
if ! cmake --build "$build/tree" --target fuzz_midifile >>"$log" 2>&1; then
  echo "skipped: the fuzz target does not build with clang (see $log)"
  grep -E "error" "$log" | head -n 20
  exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1
corpus="$build/corpus"
findings="$build/findings/"
mkdir -p "$corpus" "$findings"
if ! (cd "$build" && "$build/tree/tests/platform/fuzz_midifile" -max_total_time="$seconds" \
    -max_len=16384 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings" \
    "$corpus" "$seeds" >"$build/midifile.log" 2>&1); then
  echo "fuzz_midifile found a failure; inputs in $findings"
  tail -n 40 "$build/midifile.log"
  exit 1
fi
echo "fuzz_midifile: $(grep -E 'stat::number_of_executed_units' "$build/midifile.log" | tail -n 1)"
