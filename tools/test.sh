#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (preset "default", into
# ./build, or BUILD_DIR) and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh"
"$here/tools/build.sh"
cd "$("$here/tools/builddir.sh")"
ctest --output-on-failure -j"$(nproc)" --timeout 300
