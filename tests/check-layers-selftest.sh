#!/usr/bin/env bash
# The layering check passes on the tree and catches a planted upward include.
set -euo pipefail
source_dir=$1
"$source_dir/tools/check-layers.py" "$source_dir"
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
mkdir -p "$planted/screen" "$planted/rfb"
printf '#include "rfb/ClientConnection.h"\n' > "$planted/screen/Planted.cpp"
if "$source_dir/tools/check-layers.py" "$planted" >/dev/null; then
    echo "an include from screen/ up to rfb/ was not caught"
    exit 1
fi
