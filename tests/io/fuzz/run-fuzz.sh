#!/usr/bin/env bash
# Builds the fuzz targets of the text, CSV and INI readers and of the score file with clang
# and libFuzzer (ASan and UBSan on) in a tree of their own, then runs each for a few seconds
# from the seeds.
# Usage: run-fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]   (QIL_FUZZ_SECONDS also sets the time)
# Exit 0: no finding; 1: a target crashed (its input is kept in BUILD_DIR/findings);
# 77: clang could not build the tree (reported as skipped).
set -uo pipefail
src=$1
build=$2
seconds=${3:-${QIL_FUZZ_SECONDS:-6}}
seeds="$src/tests/io/fuzz/seeds"
targets=(text csv ini score)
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
if ! cmake --build "$build/tree" --target "${targets[@]/#/fuzz_}" >>"$log" 2>&1; then
  echo "skipped: the fuzz targets do not build with clang (see $log)"
  grep -E "error" "$log" | head -n 20
  exit 77
fi
status=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target/"
  mkdir -p "$corpus" "$findings"
  if ! (cd "$build" && "$build/tree/tests/io/fuzz_$target" -max_total_time="$seconds" \
      -max_len=16384 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings" \
      "$corpus" "$seeds/$target" >"$build/$target.log" 2>&1); then
    echo "fuzz_$target found a failure; inputs in $findings"
    tail -n 40 "$build/$target.log"
    status=1
  else
    echo "fuzz_$target: $(grep -E 'stat::number_of_executed_units' "$build/$target.log" | tail -n 1)"
  fi
done
exit $status
