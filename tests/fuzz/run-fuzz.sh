#!/usr/bin/env bash
# The one runner of every libFuzzer target (qil_fuzz_target in cmake/Quillon.cmake). The
# targets build with clang (ASan, UBSan and libFuzzer on) in one tree of their own, made once
# for all of them; each then runs for a few seconds from its seeds.
#   run-fuzz.sh build SOURCE_DIR FUZZ_DIR          make or bring up to date FUZZ_DIR/tree
#   run-fuzz.sh run FUZZ_DIR NAME SEEDS [SECONDS]  run fuzz_NAME from the folder SEEDS
#   run-fuzz.sh all SOURCE_DIR FUZZ_DIR [SECONDS]  build, then run every target (by hand)
# SECONDS defaults to QIL_FUZZ_SECONDS, else 6. QIL_FUZZ_JOBS caps the tree's build jobs.
# Exit 0: built / no finding; 1: a target crashed (its input is kept in FUZZ_DIR/findings/NAME)
# or did not build; 77: clang could not configure the tree, or the tree lacks the target
# (reported as skipped).
set -uo pipefail

build_tree() {
  local src=$1 dir=$2
  local tree="$dir/tree" log="$dir/build.log"
  # Line tables are all a sanitizer's stack needs; -O1 builds quicker than -O2 and runs as fast
  # for inputs this small.
  local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  flags+=" -fno-omit-frame-pointer"
  local opt="-O1 -gline-tables-only -DNDEBUG"
  mkdir -p "$dir"
  if [ ! -f "$tree/build.ninja" ] &&
    ! cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIL_FUZZ=ON -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" >"$log" 2>&1; then
    echo "skipped: the clang tree does not configure (see $log)"
    tail -n 20 "$log"
    rm -rf "$tree"
    return 77
  fi
  # Every target that builds is built (-k 0): a target that does not fails its own test
  # ("did not build") and leaves the others to run.
  local args=(-- -k 0)
  [ -n "${QIL_FUZZ_JOBS:-}" ] && args+=(-j "$QIL_FUZZ_JOBS")
  if ! cmake --build "$tree" --target fuzz_all "${args[@]}" >>"$log" 2>&1; then
    echo "some fuzz targets do not build with clang (see $log):"
    grep -E "error|FAILED" "$log" | head -n 20
  fi
  local entry built=()
  for entry in "$tree"/fuzz-targets/*; do
    [ -x "$(head -n 1 "$entry")" ] && built+=("$(basename "$entry")")
  done
  echo "fuzz targets built: ${built[*]}"
}

run_target() {
  local dir=$1 name=$2 seeds=$3 seconds=${4:-${QIL_FUZZ_SECONDS:-6}}
  local entry="$dir/tree/fuzz-targets/$name"
  if [ ! -f "$entry" ]; then
    echo "skipped: the fuzz tree in $dir has no target $name"
    return 77
  fi
  local binary
  binary=$(head -n 1 "$entry")
  if [ ! -x "$binary" ]; then
    echo "fuzz_$name did not build (see $dir/build.log)"
    return 1
  fi
  local corpus="$dir/corpus/$name" findings="$dir/findings/$name/" log="$dir/$name.log"
  mkdir -p "$corpus" "$findings"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1
  if ! (cd "$dir" && "$binary" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$findings" "$corpus" "$seeds" >"$log" 2>&1); then
    echo "fuzz_$name found a failure; inputs in $findings"
    tail -n 40 "$log"
    return 1
  fi
  echo "fuzz_$name: $(grep -E 'stat::number_of_executed_units' "$log" | tail -n 1)"
}

mode=${1:?mode: build, run or all}
shift
case $mode in
  build) build_tree "$@" ;;
  run) run_target "$@" ;;
  all)
    src=$1 dir=$2
    build_tree "$src" "$dir" || exit
    status=0
    for entry in "$dir"/tree/fuzz-targets/*; do
      name=$(basename "$entry")
      run_target "$dir" "$name" "$(sed -n 2p "$entry")" "${3:-}" || status=1
    done
    exit $status
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
