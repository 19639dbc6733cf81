#!/usr/bin/env bash
# Installs what is missing, builds the host program and runs the server with the standard
# RFB greeting on the built-in virtual screen (port 5900, or VTS_PORT).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target vtswce vtsctl
echo "Serving the virtual screen on port ${VTS_PORT:-5900}. Connect with: vncviewer localhost::${VTS_PORT:-5900}"
exec build/host/vtswce -v "$@"
