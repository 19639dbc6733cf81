#!/usr/bin/env bash
# Runs one device test program in the device tests' own Wine prefix, on a private Xvfb of the
# given geometry, and ends every Wine process of that prefix afterwards.
#   wine-test.sh PREFIX GEOMETRY PROGRAM [ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$1
export VTS_XVFB_SCREEN=$2
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Always a display of our own: the geometry matters, and a user's desktop is not for tests.
unset DISPLAY

cleanup() {
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# Windows are not left to a window manager (Xvfb has none): without one, every window that
# hides would make Wine wait for a manager's answer, and Wine draws the captions itself.
ready=$WINEPREFIX/.vts-device-ready
if [ ! -e "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$ready"
fi

timeout --kill-after=10 "${VTS_DEVICE_TEST_TIMEOUT:-240}" "$here/tools/wine-run.sh" "$@"
