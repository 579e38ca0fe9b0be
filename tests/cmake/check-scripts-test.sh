#!/usr/bin/env bash
# Runs CI's check scripts (scripts/check-layers, scripts/check-format) where they have nothing to
# check or lack a tool, on a PATH without git: each must fail with its line, never pass on
# nothing. check-format also runs on a laid-out file and on one that is off.
# Usage: check-scripts-test.sh <source folder>
set -euo pipefail
. "$(dirname "$0")/case-table.sh"
source_dir="$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-scripts-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A PATH of the tools the scripts use, and nothing else (no git); `without` leaves one out.
tools=(bash env dirname cat find sort grep sed awk mawk xargs clang-format)
make_path() {
  local bin="$1" without="${2:-}" tool found
  mkdir -p "$bin"
  for tool in "${tools[@]}"; do
    [ "$tool" = "$without" ] && continue
    found=$(command -v "$tool" || true)
    [ -n "$found" ] && ln -sf "$found" "$bin/$tool"
  done
  return 0
}
make_path "$scratch/bin"
make_path "$scratch/bin-no-clang-format" clang-format
make_path "$scratch/bin-no-awk" awk
rm -f "$scratch/bin-no-awk/mawk"

# A tree holding the check scripts alone, and what `setup` adds to it.
tree() {
  local t="$scratch/tree-$1"
  mkdir -p "$t/scripts"
  cp "$source_dir/scripts/check-layers" "$source_dir/scripts/check-format" "$t/scripts/"
  printf '%s\n' "$t"
}

# name | script | PATH folder | setup (a shell command run in the tree) | exit status | line
cases=(
  "layers: an empty tree|check-layers|bin|true|1|check-layers: no engine folder and no app/ in TREE: nothing to check"
  "layers: folders without includes|check-layers|bin|mkdir -p engine/text && : >engine/text/String.cpp|1|check-layers: no include in the C++ files of engine/ and app/: nothing to check"
  "layers: includes without libraries|check-layers|bin|mkdir -p engine/text && printf '#include \"text/String.hpp\"\n' >engine/text/String.cpp|1|check-layers: no qil_library or qil_module in the CMakeLists.txt of engine/ and app/: nothing to check"
  "layers: no awk|check-layers|bin-no-awk|true|1|check-layers: awk is not installed"
  "format: an empty tree|check-format|bin|cp $source_dir/.clang-format .|1|check-format: no C++ file under engine/, app/ or tests/ of TREE"
  "format: no .clang-format|check-format|bin|mkdir -p engine && printf 'int x;\n' >engine/a.cpp|1|check-format: no .clang-format in TREE"
  "format: no clang-format|check-format|bin-no-clang-format|cp $source_dir/.clang-format .|1|check-format: clang-format is not installed (scripts/setup installs it)"
  "format: a laid-out file|check-format|bin|cp $source_dir/.clang-format . && mkdir -p app && printf 'int x = 1;\n' >app/a.cpp|0|check-format: 1 files as .clang-format says"
  "format: a file off the layout|check-format|bin|cp $source_dir/.clang-format . && mkdir -p tests && printf 'int   x=1 ;\n' >tests/a.cpp|1|check-format: the files above are off .clang-format (clang-format -i <file>)"
)

index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name script bin setup want_status want_line <<<"$entry"
  index=$((index + 1))
  t=$(tree "$index")
  (cd "$t" && eval "$setup")
  status=0
  output=$(cd "$t" && PATH="$scratch/$bin" bash "scripts/$script" 2>&1) || status=$?
  want_line=${want_line//TREE/$t}
  last=$(printf '%s\n' "$output" | tail -n 1)
  if [ "$status" != "$want_status" ] || [ "$last" != "$want_line" ]; then
    fail_case "$name" "status $want_status and last line: $want_line" "$status" "$output"
  fi
done
end_cases "$index"
