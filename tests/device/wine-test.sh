#!/usr/bin/env bash
# Runs one device test program in the device tests' own Wine prefix, on a private Xvfb of the
# given geometry, and ends every Wine process of that prefix afterwards.
#   wine-test.sh PREFIX GEOMETRY PROGRAM [ARGUMENTS...]
# VTS_DEVICE_LAYOUT picks the desktop's keyboard layout: us (the default) or de (German, with
# Wine on the ISO-8859-15 code page, which its layout's characters go through; give the
# German runs a prefix of their own).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$1
export VTS_XVFB_SCREEN=$2
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Always a display of our own: the geometry matters, and a user's desktop is not for tests.
unset DISPLAY

xkb_copy=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xkb_copy" ] && rm -rf "$xkb_copy"
    true
}
trap cleanup EXIT

case ${VTS_DEVICE_LAYOUT:-us} in
us) ;;
de)
    if ! locale -a 2>/dev/null | grep -qx 'de_DE@euro'; then
        echo "wine-test.sh: the de_DE@euro locale is missing (scripts/install-deps.sh makes it)" >&2
        exit 1
    fi
    # Xvfb takes no keymap change once it runs, only the default layout of its XKB folder
    # at start: a copy of the system's folder with the German symbols in the US ones' place.
    xkb_copy=$(mktemp -d "${TMPDIR:-/tmp}/vts-xkb-de.XXXXXX")
    cp -R /usr/share/X11/xkb/. "$xkb_copy"
    cp "$xkb_copy/symbols/de" "$xkb_copy/symbols/us"
    export VTS_XKB_DIR=$xkb_copy
    export LANG=de_DE@euro LC_ALL=de_DE@euro
    ;;
*)
    echo "wine-test.sh: unknown VTS_DEVICE_LAYOUT '$VTS_DEVICE_LAYOUT' (us or de)" >&2
    exit 1
    ;;
esac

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
