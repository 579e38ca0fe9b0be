#!/usr/bin/env bash
# Runs scripts/check-layers on small trees, each a sound tree with one change, and compares what
# it reports and its exit status with what the change should give.
# Usage: check-layers-test.sh <source folder>
set -euo pipefail
. "$(dirname "$0")/case-table.sh"
script="$1/scripts/check-layers"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-layers-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A sound tree: os/fs and os/sensors under text, io above them, sensors and graphics3d on one
# layer, the editor's model at the top.
sound_tree() {
  local t="$1"
  mkdir -p "$t/scripts" "$t/engine/os/fs" "$t/engine/os/sensors" "$t/engine/text" \
    "$t/engine/base" "$t/engine/io" "$t/engine/sensors" "$t/engine/graphics3d" "$t/app/model"
  cp "$script" "$t/scripts/check-layers"
  printf 'qil_library(qil_os_fs SOURCES posix.cpp)\n' >"$t/engine/os/fs/CMakeLists.txt"
  printf '#include "os/fs/File.hpp"\n' >"$t/engine/os/fs/posix.cpp"
  : >"$t/engine/os/fs/File.hpp"
  printf 'qil_library(qil_os_sensors SOURCES runtimes.cpp DEPS qil_os_fs)\n' \
    >"$t/engine/os/sensors/CMakeLists.txt"
  printf '#include "os/fs/File.hpp"\n' >"$t/engine/os/sensors/runtimes.cpp"
  printf 'qil_library(qil_text SOURCES String.cpp)\n' >"$t/engine/text/CMakeLists.txt"
  printf '#include "text/String.hpp"\n' >"$t/engine/text/String.cpp"
  : >"$t/engine/text/String.hpp"
  printf 'qil_library(qil_base SOURCES Logger.cpp DEPS qil_text)\n' >"$t/engine/base/CMakeLists.txt"
  printf '#include "text/String.hpp"\n' >"$t/engine/base/Logger.cpp"
  : >"$t/engine/base/Logger.hpp"
  # A call over several lines; the use of text comes through the folder's own header.
  cat >"$t/engine/io/CMakeLists.txt" <<'EOF'
# Files (a comment naming DEPS qil_graphics3d links nothing).
qil_library(qil_io
  SOURCES Reader.cpp
  DEPS qil_text
  PRIVATE_DEPS qil_os_fs)
EOF
  printf '#include "io/Reader.hpp"\n#include "os/fs/File.hpp"\n' >"$t/engine/io/Reader.cpp"
  printf '#include "text/String.hpp"\n' >"$t/engine/io/Reader.hpp"
  # Sources by a glob.
  cat >"$t/engine/sensors/CMakeLists.txt" <<'EOF'
file(GLOB sensor_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
qil_library(qil_sensors SOURCES ${sensor_sources} DEPS qil_base qil_os_sensors)
EOF
  printf '#include "base/Logger.hpp"\n' >"$t/engine/sensors/Kinect.cpp"
  printf '#include "os/sensors/Runtimes.hpp"\n' >"$t/engine/sensors/Eye.cpp"
  : >"$t/engine/os/sensors/Runtimes.hpp"
  printf 'qil_library(qil_graphics3d SOURCES Mesh.cpp DEPS qil_base)\n' \
    >"$t/engine/graphics3d/CMakeLists.txt"
  printf '#include "base/Logger.hpp"\n' >"$t/engine/graphics3d/Mesh.cpp"
  printf 'qil_library(stavelark_model SOURCES LkScore.cpp DEPS qil_io)\n' \
    >"$t/app/model/CMakeLists.txt"
  printf '#include "model/LkScore.hpp"\n#include "io/Reader.hpp"\n' >"$t/app/model/LkScore.cpp"
  : >"$t/app/model/LkScore.hpp"
}

# name | change (a shell command run in the tree) | exit status | the line it prints
cases=(
  "sound tree|true|0|layers: every engine folder and app/ include and link only lower layers, each link is used, and app/ reaches os/ only through the engine"
  "include of a higher layer|printf '#include \"base/Logger.hpp\"\n' >>engine/text/String.cpp|1|engine/text/String.cpp:2: text (layer 1) includes base (layer 2): #include \"base/Logger.hpp\""
  "include from a folder of the same layer|printf '#include \"graphics3d/Mesh.hpp\"\n' >>engine/sensors/Kinect.cpp|1|engine/sensors/Kinect.cpp:2: sensors (layer 10) includes graphics3d (layer 10): #include \"graphics3d/Mesh.hpp\""
  "the editor includes the OS layer|printf '#include \"os/fs/File.hpp\"\n' >>app/model/LkScore.cpp|1|app/model/LkScore.cpp:3: app includes the OS layer, which it reaches only through engine folders: #include \"os/fs/File.hpp\""
  "link to a higher layer|sed -i 's/DEPS qil_os_fs/DEPS qil_os_fs qil_base/' engine/os/sensors/CMakeLists.txt|1|engine/os/sensors/CMakeLists.txt:1: qil_os_sensors (layer 0) links qil_base (layer 2)"
  "link to a library of the same layer|sed -i 's/DEPS qil_base qil_os_sensors/DEPS qil_base qil_os_sensors qil_graphics3d/' engine/sensors/CMakeLists.txt|1|engine/sensors/CMakeLists.txt:2: qil_sensors (layer 10) links qil_graphics3d (layer 10)"
  "link without a use|sed -i 's/DEPS qil_text)/DEPS qil_text qil_os_fs)/' engine/base/CMakeLists.txt|1|engine/base/CMakeLists.txt:1: qil_base links qil_os_fs, but none of its sources include from os/fs/"
  "private link without a use, on a later line of the call|sed -i '/PRIVATE_DEPS/s/qil_os_fs/qil_os_fs qil_os_sensors/' engine/io/CMakeLists.txt|1|engine/io/CMakeLists.txt:5: qil_io links qil_os_sensors, but none of its sources include from os/sensors/"
  "a link used only through the folder's header stays used|sed -i '/text/d' engine/io/Reader.cpp|0|"
  "a globbed source that goes takes its use along|rm engine/sensors/Eye.cpp|1|engine/sensors/CMakeLists.txt:2: qil_sensors links qil_os_sensors, but none of its sources include from os/sensors/"
  "links to libraries that are not ours pass|sed -i 's/DEPS qil_text)/DEPS qil_text fmt::fmt \${CMAKE_DL_LIBS})/' engine/base/CMakeLists.txt|0|"
)

index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name change want_status want_line <<<"$entry"
  index=$((index + 1))
  tree="$scratch/$index"
  sound_tree "$tree"
  (cd "$tree" && eval "$change")
  status=0
  output=$(bash "$tree/scripts/check-layers" 2>&1) || status=$?
  if [ "$status" != "$want_status" ] || { [ -n "$want_line" ] && [ "$output" != "$want_line" ]; }; then
    fail_case "$name" "status $want_status${want_line:+ and: $want_line}" "$status" "$output"
  fi
done
end_cases "$index"
