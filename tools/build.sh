#!/usr/bin/env bash
# Configures and builds with a preset of CMakePresets.json: PRESET ("default": everything, into
# ./build; "viewer": the viewer alone, into ./build-viewer; "debug", "asan", "tsan"). BUILD_DIR
# builds elsewhere, BUILD_TYPE changes the build type; further arguments go to the configure
# step. Prints nothing but errors; the build folder is tools/builddir.sh's answer.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
preset="${PRESET:-default}"
build="$("$here/tools/builddir.sh")"
args=(--preset "$preset" -B "$build")
[ -n "${BUILD_TYPE:-}" ] && args+=(-DCMAKE_BUILD_TYPE="$BUILD_TYPE")
cmake "${args[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
