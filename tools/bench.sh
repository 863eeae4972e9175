#!/usr/bin/env bash
# Builds the viewer and the benchmark programs, then prints the benchmark table: hand-over,
# cold start, memory, bursts of launches and locking, each against a baseline measured in the
# same run. Runs under an Xvfb of its own (cold start is the moment the window is mapped).
# Arguments go to bench_launcher, e.g. --runs 30, --burst-runs 5, --only handover,burst.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/tools/deps.sh"
build="$("$here/tools/builddir.sh")"
cmake --preset default -B "$build" ${BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$BUILD_TYPE"} >/dev/null
# bench_launcher depends on the viewer, its core plugin and every baseline program it runs.
cmake --build "$build" -j"$(nproc)" --target bench_launcher >/dev/null

xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "${display_file:-}"
}
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
    # Xvfb picks a free display itself and writes its number to the descriptor.
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    if [ -s "$display_file" ]; then
        export DISPLAY=":$(head -n1 "$display_file")"
    else
        echo "bench: Xvfb did not start; measuring offscreen, without cold start" >&2
        unset DISPLAY
    fi
else
    echo "bench: Xvfb is not installed; measuring offscreen, without cold start" >&2
    unset DISPLAY
fi

"$build/bench/bench_launcher" "$@"
