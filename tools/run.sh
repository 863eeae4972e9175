#!/usr/bin/env bash
# Installs only what running the viewer needs, builds the viewer alone (preset "viewer", into
# ./build-viewer, or BUILD_DIR) and starts it with the reference core plugin; arguments are
# passed on (document paths). Without a display it runs under Xvfb: the window is on a virtual
# screen nobody sees, and Ctrl+C here ends it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh" run
PRESET=viewer "$here/tools/build.sh"
exe="$(PRESET=viewer "$here/tools/builddir.sh")/bin/vadirurazeva"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; the viewer runs on a virtual screen (Xvfb). Ctrl+C ends it." >&2
    exec xvfb-run -a "$exe" "$@"
fi
exec "$exe" "$@"
