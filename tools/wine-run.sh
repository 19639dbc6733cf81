#!/usr/bin/env bash
# Runs a device program under Wine with a private prefix, on an Xvfb display of its own
# unless DISPLAY already names one. Extra Xvfb screen geometry: VTS_XVFB_SCREEN (1024x768x24);
# VTS_XKB_DIR: an XKB folder the new Xvfb takes its keymap from instead of the system's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-${VTS_WINEPREFIX:-$here/build/wineprefix}}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
mkdir -p "$WINEPREFIX"
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        xkb=()
        [ -n "${VTS_XKB_DIR:-}" ] && xkb=(-xkbdir "$VTS_XKB_DIR")
        Xvfb :$n -screen 0 "${VTS_XVFB_SCREEN:-1024x768x24}" "${xkb[@]}" -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=:$n
        for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
        break
    done
fi
status=0
wine "$@" || status=$?
wineserver -w 2>/dev/null || true
exit $status
