#!/usr/bin/env bash
# Prints the absolute build folder for PRESET (default "default"), or BUILD_DIR when it is set,
# as CMakePresets.json names them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "${BUILD_DIR:-}" ]; then
    case "$BUILD_DIR" in /*) echo "$BUILD_DIR" ;; *) echo "$here/$BUILD_DIR" ;; esac
    exit 0
fi
case "${PRESET:-default}" in
    default) echo "$here/build" ;;
    *) echo "$here/build-${PRESET}" ;;
esac
