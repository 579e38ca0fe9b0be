#!/usr/bin/env bash
# Starts the editor again and again and checks that every start shows the editor's window with
# its caption and draws frames. JOBS workers start it side by side, each on a private Xvfb of
# its own. A start that has not drawn two frames within the limit has its threads' stacks
# written to the report folder; it is "slow" if it draws them within a second limit after that,
# else "hung" (its stacks are taken once more then). The run goes on either way.
# Not a CI test: run it by hand, with other work loading the machine (stress-ng).
#   tests/system/start-loop.sh <build dir> [starts (500)] [seconds per start (120)] [jobs (1)]
set -uo pipefail
build=${1:?build directory}
starts=${2:-500}
limit=${3:-120}
jobs=${4:-1}
editor="$(cd "$build" && pwd)/app/stavelark"
[ -x "$editor" ] || { echo "no $editor" >&2; exit 2; }
report=$(mktemp -d "${TMPDIR:-/tmp}/stavelark-start-loop.XXXXXX")

frames() { [ -f "$1" ] && wc -l <"$1" || echo 0; }

# One worker: starts number worker, worker + jobs, ... up to `starts`; one line per start.
worker() {
  local w=$1 scratch="$report/run-$1" xvfb number display i pid result begin end
  # -noreset: a server that resets as each start's last client leaves refuses the next one
  # that connects during the reset.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
  read -r _ xvfb <&3
  read -r number <&3
  display=":$number"
  trap 'kill "$xvfb" 2>/dev/null' EXIT
  for ((i = w; i <= starts; i += jobs)); do
    rm -rf "$scratch"
    mkdir -p "$scratch/home" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    (cd "$scratch" && exec env DISPLAY="$display" HOME="$scratch/home" \
      XDG_RUNTIME_DIR="$scratch/runtime" SDL_AUDIODRIVER=dummy QIL_MIDI_AUDIO=none \
      QIL_FRAME_LOG="$scratch/frames.txt" ASAN_OPTIONS=detect_leaks=0 "$editor" \
      >"$scratch/out.txt" 2>"$scratch/err.txt") &
    pid=$!
    result=hung
    begin=$SECONDS
    end=$((SECONDS + limit))
    while :; do
      if ! kill -0 "$pid" 2>/dev/null; then
        result=ended
        break
      fi
      # A visible window with the full caption, and two frames drawn.
      if [ "$(frames "$scratch/frames.txt")" -ge 2 ] &&
        DISPLAY="$display" xdotool search --onlyvisible --pid "$pid" \
          --name '^Stavelark ver1\.02$' >/dev/null 2>&1; then
        [ "$result" = late ] && result=slow || result=ok
        break
      fi
      if ((SECONDS >= end)); then
        [ "$result" = late ] && break
        result=late
        end=$((SECONDS + limit))
        gdb -p "$pid" -batch -ex "thread apply all bt" >"$report/start-$i-stacks.txt" 2>&1
        echo "frames at the limit: $(frames "$scratch/frames.txt")" >>"$report/start-$i-stacks.txt"
      fi
      sleep 0.2
    done
    case $result in
      late)
        result=hung
        gdb -p "$pid" -batch -ex "thread apply all bt" >"$report/start-$i-stacks-later.txt" 2>&1
        cp "$scratch/err.txt" "$report/start-$i-err.txt"
        ;;
      ended) cp "$scratch/err.txt" "$report/start-$i-err.txt" ;;
    esac
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "start $i: $result $((SECONDS - begin)) s"
  done
  rm -rf "$scratch"
}

for ((w = 1; w <= jobs; ++w)); do worker "$w" & done | tee "$report/starts.txt" |
  awk '{ n[$3]++; printf "%s (ok %d, slow %d, hung %d, ended early %d)\n", $0, n["ok"],
         n["slow"], n["hung"], n["ended"]; fflush() }'
wait
count() { grep -c ": $1 " "$report/starts.txt"; }
echo "starts $starts: ok $(count ok), slow $(count slow), hung $(count hung)," \
  "ended early $(count ended); seconds to the window and two frames (median, worst):" \
  "$(awk '$3 == "ok" || $3 == "slow" { print $4 }' "$report/starts.txt" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)], v[NR] }'); report in $report"
[ "$(count ok)" -eq "$starts" ] || [ "$(($(count ok) + $(count slow)))" -eq "$starts" ]
