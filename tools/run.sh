#!/usr/bin/env bash
# Builds the viewer and starts it with the reference core plugin; arguments are passed on
# (document paths). Without a display it runs under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh"
"$here/tools/build.sh"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
exe="$build/bin/vadirurazeva"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$exe" "$@"
fi
exec "$exe" "$@"
