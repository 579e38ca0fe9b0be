#!/usr/bin/env bash
# Starts the editor again and again on one private Xvfb and checks that every start shows the
# editor's window with its caption and draws frames. A start that shows nothing within the
# limit counts as a hang: the threads' stacks go to the report folder and the run goes on.
# Not a CI test: run it by hand, with other work loading the machine.
#   tests/system/start-loop.sh <build dir> [starts (500)] [seconds per start (120)]
set -uo pipefail
build=${1:?build directory}
starts=${2:-500}
limit=${3:-120}
editor="$(cd "$build" && pwd)/app/stavelark"
[ -x "$editor" ] || { echo "no $editor" >&2; exit 2; }
report=$(mktemp -d "${TMPDIR:-/tmp}/stavelark-start-loop.XXXXXX")
scratch="$report/run"

exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
display=":$number"
trap 'kill "$xvfb" 2>/dev/null' EXIT

ok=0
hung=0
failed=0
for ((i = 1; i <= starts; ++i)); do
  rm -rf "$scratch"
  mkdir -p "$scratch/home" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  (cd "$scratch" && exec env DISPLAY="$display" HOME="$scratch/home" \
    XDG_RUNTIME_DIR="$scratch/runtime" SDL_AUDIODRIVER=dummy QIL_MIDI_AUDIO=none \
    QIL_FRAME_LOG="$scratch/frames.txt" ASAN_OPTIONS=detect_leaks=0 "$editor" \
    >"$scratch/out.txt" 2>"$scratch/err.txt") &
  pid=$!
  result=hung
  end=$((SECONDS + limit))
  while ((SECONDS < end)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      result=ended
      break
    fi
    # A window with the full caption, and two frames drawn.
    if [ -f "$scratch/frames.txt" ] && [ "$(wc -l <"$scratch/frames.txt")" -ge 2 ] &&
      DISPLAY="$display" xdotool search --onlyvisible --pid "$pid" --name '^Stavelark ver1\.02$' \
        >/dev/null 2>&1; then
      result=ok
      break
    fi
    sleep 0.2
  done
  case $result in
    ok) ok=$((ok + 1)) ;;
    hung)
      hung=$((hung + 1))
      gdb -p "$pid" -batch -ex "thread apply all bt" >"$report/hang-$i-stacks.txt" 2>&1
      cp "$scratch/err.txt" "$report/hang-$i-err.txt"
      ;;
    ended)
      failed=$((failed + 1))
      cp "$scratch/err.txt" "$report/ended-$i-err.txt"
      ;;
  esac
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  printf 'start %d: %s (ok %d, hung %d, ended early %d)\n' "$i" "$result" "$ok" "$hung" "$failed"
done
rm -rf "$scratch"
echo "starts $starts: ok $ok, hung $hung, ended early $failed; report in $report"
[ "$ok" -eq "$starts" ]
