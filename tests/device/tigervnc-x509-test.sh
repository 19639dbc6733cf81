#!/usr/bin/env bash
# The host's TigerVNC through VeNCrypt X509Vnc against vtswce.exe -tls under Wine: the viewer
# trusts the certificate vtsctl.exe tls-cert prints, authenticates inside the TLS session and
# shows the device's screen exactly.
#   tigervnc-x509-test.sh PREFIX VTSWCE VTSCTL
# Exit code 77: skipped (a tool is missing, or the host name does not lead to this machine:
# the device's own certificate names the device, and TigerVNC checks the name it dialled).
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1")
vtswce=$2
vtsctl=$3
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

for tool in vncviewer vncpasswd Xvfb import compare wineserver; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
host=$(hostname)
getent ahostsv4 "$host" | awk '{ print $1 }' | grep -q '^127\.' ||
    { echo "skipped: $host does not lead to this machine"; exit 77; }

work=$(mktemp -d)
pids=()
named=0
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ "$named" = 1 ]; then
        DISPLAY=:$device wine reg delete 'HKLM\Ident' /v Name /f >/dev/null 2>&1 || true
    fi
    wineserver -k 2>/dev/null || true
    [ -n "${VTS_KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

free_display() {
    for n in $(seq "$1" "$(($1 + 40))"); do
        if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then echo "$n"; return; fi
    done
    return 1
}
start_xvfb() {
    Xvfb ":$1" -screen 0 "$2" -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$1" ] && return; sleep 0.1; done
    echo "Xvfb :$1 did not start"; exit 1
}
device=$(free_display 150)
start_xvfb "$device" 1024x768x24
viewer_display=$(free_display $((device + 1)))
start_xvfb "$viewer_display" 1280x1024x24

# The prefix is the device tests' own; made here when this runs first.
if [ ! -e "$WINEPREFIX/.vts-device-ready" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY=:$device wineboot -i >/dev/null 2>&1 || true
    DISPLAY=:$device wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vts-device-ready"
fi

# The device's own certificate names the device by Ident\Name: the device here is called as
# this machine, so that the name the viewer dials is the certificate's.
DISPLAY=:$device wine reg add 'HKLM\Ident' /v Name /d "$host" /f >/dev/null 2>&1
named=1
# A certificate an earlier test made under another name is made anew.
for value in tlscert tlskey; do
    DISPLAY=:$device wine reg delete 'HKLM\SOFTWARE\Tessaro\VTS' /v $value /f >/dev/null 2>&1 || true
done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Something still to look at on the device's screen: a window without a caret.
DISPLAY=:$device wine winemine >/dev/null 2>&1 &
DISPLAY=:$device VTS_PORT=$port wine "$vtswce" -v -tls >"$work/server.out" 2>&1 &
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.2
done
ctl() { DISPLAY=:$device timeout 60 wine "$vtsctl" "$@"; }
printf 'secret\nsecret\n' | ctl password >/dev/null 2>&1
ctl tls-cert | tr -d '\r' >"$work/ca.pem"
grep -q 'BEGIN CERTIFICATE' "$work/ca.pem" || { echo "vtsctl.exe tls-cert printed no certificate"; exit 1; }
printf 'secret\n' | vncpasswd -f >"$work/passwd"

DISPLAY=:$viewer_display HOME=$work vncviewer -geometry 1024x768+0+0 -AutoSelect=0 \
    -PreferredEncoding=hextile -FullColor -Shared -SecurityTypes=X509Vnc \
    -X509CA="$work/ca.pem" -PasswordFile="$work/passwd" "$host::$port" >"$work/viewer.out" 2>&1 &
pids+=($!)

# Both screens are read until they agree (the viewer needs a moment for its first update).
# Without a window manager the viewer's window sits a few pixels off the origin: a corner of
# the device's screen is looked for near there first.
differing=unknown
for attempt in $(seq 60); do
    sleep 0.5
    DISPLAY=:$device import -window root "$work/device.png" 2>/dev/null || continue
    DISPLAY=:$viewer_display import -window root "$work/viewer.png" 2>/dev/null || continue
    convert "$work/device.png" -crop 160x120+0+0 +repage "$work/corner.png"
    convert "$work/viewer.png" -crop 220x180+0+0 +repage "$work/near.png"
    at=$(compare -metric AE -subimage-search "$work/near.png" "$work/corner.png" null: 2>&1 || true)
    case $at in
        "0 @ "*) offset=${at#0 @ } ;;
        *) continue ;;
    esac
    convert "$work/viewer.png" -crop "1024x768+${offset%,*}+${offset#*,}" +repage "$work/shown.png"
    differing=$(compare -metric AE "$work/device.png" "$work/shown.png" null: 2>&1 || true)
    if [ "$differing" = "0" ]; then
        grep -q 'X509Vnc' "$work/viewer.out" || { echo "the viewer did not use X509Vnc"; cat "$work/viewer.out"; exit 1; }
        echo "TigerVNC X509Vnc shows the device's screen exactly (attempt $attempt, window at $offset)"
        ctl exit >/dev/null 2>&1 || true
        exit 0
    fi
done
echo "the viewer's picture differs from the device's screen in $differing pixels"
cat "$work/viewer.out"
exit 1
