#!/usr/bin/env bash
# Measures x11vnc (a black box from Debian's package) with the wire benchmark on a copy of one
# of the test screens, for comparison with vtswce:
#
#   bench/wire/measure-x11vnc.sh BUILD_DIR SCREEN [vts_wire_bench options...]
#
# e.g. bench/wire/measure-x11vnc.sh build/host hmi --encodings zrle --scenarios full --image hmi
# x11vnc maps the file (-rawfb map:) and finds changes by polling it on its own, so typing
# runs need --lag-ms. It listens on a free loopback port and ends with the benchmark.
set -euo pipefail
build=$(cd "$1" && pwd)
screen=$2
shift 2
command -v x11vnc >/dev/null || { echo "x11vnc is not installed" >&2; exit 1; }

folder=$(mktemp -d)
cp "$build/screens/$screen.xrgb" "$folder/screen.xrgb"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
x11vnc -rawfb "map:$folder/screen.xrgb@1024x768x32" -nocursor -rfbport "$port" -localhost \
    -forever -shared -nopw -q >"$folder/x11vnc.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 100); do
    ss -ltn | grep -q "127.0.0.1:$port " && break
    sleep 0.1
done
"$build/bench/vts_wire_bench" --connect "127.0.0.1:$port" --pid "$pid" \
    --screen-file "$folder/screen.xrgb" --screens "$build/screens" "$@"
