#!/usr/bin/env bash
# Installs what is missing, builds the four presets and runs every test label:
# all labels on host, host-asan and device, the integration label on host-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
for preset in host host-asan host-tsan device; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

run() {
    local preset=$1; shift
    echo "== ctest $preset $*"
    (cd "build/$preset" && ctest --output-on-failure -j "$jobs" "$@")
}
run host
ASAN_OPTIONS=detect_leaks=1 run host-asan
TSAN_OPTIONS=halt_on_error=1 run host-tsan -L integration
# Wine shares one prefix and display per test: run the device tests one at a time.
(cd build/device && ctest --output-on-failure -j 1)
echo "all tests passed"
