#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in a
# build folder of their own, replays the inputs kept under fuzz/regressions/<target>/, then fuzzes
# each target for a bounded time starting from its seed corpus in fuzz/corpus/<target>/ (and its
# dictionary fuzz/<target>.dict, where there is one).
# Any crash, leak or hang makes the script fail; the input is left under <build>/artifacts/.
#   FUZZ_SECONDS     time per target (default 60; 75 for ofdpage, which reaches the most code)
#   FUZZ_BUILD_DIR   build folder (default build-fuzz)
#   FUZZ_TARGETS     targets to run (default "localpeer loggerconfig ofdpackage ofdpage
#                    signedvalue")
#   OFD_SAMPLES_DIR  real OFD documents seeding ofdpackage, ofdpage with their pages and
#                    resources, and signedvalue with their signed values (default
#                    ../shared/ofd-samples)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/tools/deps.sh"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
targets=(${FUZZ_TARGETS:-localpeer loggerconfig ofdpackage ofdpage signedvalue})
samples="${OFD_SAMPLES_DIR:-$here/../shared/ofd-samples}"

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
flags="$flags -fno-omit-frame-pointer -gline-tables-only"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" -DVADIRURAZEVA_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
# Memory that system libraries keep for the whole process is not a finding (see the file).
export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
    program="$build/fuzz/fuzz_$target"
    regressions="fuzz/regressions/$target"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        echo "fuzz: $target: replaying $(ls "$regressions" | wc -l) kept inputs"
        "$program" -timeout=20 "$regressions"/* >"$build/artifacts/$target-regressions.log" 2>&1 || {
            echo "fuzz: $target: a kept input fails again; see $build/artifacts/$target-regressions.log"
            status=1
            continue
        }
    fi
    # New inputs go to the build folder's corpus; the seeds in the source tree stay as they are.
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    if [ "$target" = ofdpackage ] && [ -d "$samples" ]; then
        # The samples are not ours to keep in the repository: seed from them where they are.
        cp -n "$samples"/*.ofd "$corpus"/ 2>/dev/null || true
    fi
    if [ "$target" = ofdpage ] && [ -d "$samples" ]; then
        seeds="$(python3 fuzz/ofdpage_seeds.py "$samples" "$corpus" || echo no)"
        echo "fuzz: $target: $seeds seeds from the pages and resources of the samples"
    fi
    if [ "$target" = signedvalue ]; then
        # Made by the build: a signed value of each layout the tests sign in, and the samples'.
        # What the seed maker leaves unfreed at exit is not the reader's.
        seed_args=("$corpus")
        [ -d "$samples" ] && seed_args+=("$samples")
        seeds="$(ASAN_OPTIONS="detect_leaks=0" "$build/fuzz/fuzz_signedvalue_seeds" \
            "${seed_args[@]}")" || seeds=no
        echo "fuzz: $target: $seeds seeds made"
    fi
    seconds="${FUZZ_SECONDS:-$([ "$target" = ofdpage ] && echo 75 || echo 60)}"
    echo "fuzz: $target: ${seconds} s"
    if "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        $([ -f "fuzz/$target.dict" ] && echo "-dict=fuzz/$target.dict") \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$corpus" $([ -d "fuzz/corpus/$target" ] && echo "fuzz/corpus/$target") \
        >"$build/artifacts/$target.log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$build/artifacts/$target.log" |
            sed "s/^/fuzz: $target: /" || true
    else
        echo "fuzz: $target: FAILED; the end of its log:"
        tail -n 40 "$build/artifacts/$target.log"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "fuzz: every target ran clean"
exit "$status"
