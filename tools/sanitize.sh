#!/usr/bin/env bash
# Sanitizer builds (GCC). First the whole project with AddressSanitizer and
# UndefinedBehaviorSanitizer, running every test once; then the tests of the threaded parts (the
# update thread, the application context and its caches, the logging library, the kernel-object
# layer, the start-up sequence, the OFD engine rendering pages on several threads, the viewer
# rendering, opening and searching in the background and stopping that work) with
# ThreadSanitizer. Any finding fails the run. Findings
# inside Qt or system libraries are suppressed narrowly in tools/*.supp, each entry saying why.
#   SANITIZE_BUILD_DIR   AddressSanitizer build folder (default build-asan)
#   TSAN_BUILD_DIR       ThreadSanitizer build folder (default build-tsan)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/tools/deps.sh"
asan_build="${SANITIZE_BUILD_DIR:-build-asan}"
tsan_build="${TSAN_BUILD_DIR:-build-tsan}"
jobs="$(nproc)"

echo "sanitize: AddressSanitizer and UndefinedBehaviorSanitizer, every test"
# The presets of CMakePresets.json carry the flags.
cmake --preset asan -B "$asan_build" >/dev/null
cmake --build "$asan_build" -j"$jobs" >/dev/null
(
    cd "$asan_build"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
    export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j"$jobs" --timeout 600
)

echo "sanitize: ThreadSanitizer, the threaded parts"
cmake --preset tsan -B "$tsan_build" >/dev/null
available="$(cmake --build "$tsan_build" --target help | sed -n 's/^\.\.\. \(tst_[a-z0-9_]*\)$/\1/p')"
wanted=(tst_appupdatethread tst_appmaincontext tst_contextlogger tst_dararere tst_kernel32
        tst_launchermain tst_ofdthreads tst_codecthreads tst_coreviewer tst_backgroundjobs
        tst_slowdocuments tst_coresignatures)
targets=()
for t in "${wanted[@]}"; do
    if grep -qx "$t" <<<"$available"; then
        targets+=("$t")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "sanitize: none of the threaded tests exists" >&2
    exit 1
fi
cmake --build "$tsan_build" -j"$jobs" --target "${targets[@]}" >/dev/null
(
    cd "$tsan_build"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$here/tools/tsan.supp"
    ctest --output-on-failure -j"$jobs" --timeout 600 -R "^($(IFS='|'; echo "${targets[*]}"))\$"
)
