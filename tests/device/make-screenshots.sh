#!/usr/bin/env bash
# Makes the documentation's pictures of the status dialog, the password dialog and the usage
# box: the device tests that show them save each window's area of the Xvfb screen, and the
# pictures are converted to PNG into docs/.
#   tests/device/make-screenshots.sh [DEVICE_BUILD_DIR]    (default build/device)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/device}" && pwd)
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT

VTS_SCREENSHOT_DIR=$shots "$here/tests/device/wine-test.sh" "$build/tests/device/wineprefix" \
    1024x768x24 "$build/tests/device/device_tests.exe" \
    --gtest_filter='*ShowsVersionAndAddress*:*TypedTwiceIsStored*:*UsageBox*/0'
for name in status-dialog password-dialog usage-box; do
    convert "$shots/$name.bmp" -strip "$here/docs/$name.png"
done
ls -l "$here"/docs/{status-dialog,password-dialog,usage-box}.png
