#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (preset "default", into
# ./build, or BUILD_DIR) and runs every test. Tests that read the real OFD documents
# (OFD_SAMPLES_DIR, by default ../shared/ofd-samples beside the clone) skip without them; the
# end names what was skipped for that reason.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh"
"$here/tools/build.sh"
cd "$("$here/tools/builddir.sh")"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
log=Testing/Temporary/LastTest.log
reason="the real OFD documents are not at"
if [ -f "$log" ] && grep -q "$reason" "$log"; then
    echo
    grep -h -m1 -o "$reason [^(]*" "$log" | sed 's/^/test: /; s/ *$/;/'
    echo "test: these were skipped for want of them (see the README, \"Tests\"):"
    grep -h "^SKIP .*$reason" "$log" | sed "s/^SKIP *: /  /; s/ $reason.*//" | sort -u
fi
exit "$status"
