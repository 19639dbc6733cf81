#!/usr/bin/env bash
# Fetches the Debian source package of a C library the device build compiles itself, checks
# every downloaded file against third_party/debian-sources.sha256 and unpacks it into
# third_party/src/PACKAGE. The version is the one the host's suite has, so that the device and
# host builds use the same library. Safe to run again: an unpacked, checked tree is kept.
#
#   scripts/fetch-debian-source.sh PACKAGE VERSION
set -euo pipefail
cd "$(dirname "$0")/.."
package=$1
version=$2
sums=third_party/debian-sources.sha256
dest=third_party/src/$package
downloads=third_party/downloads/$package

if [ -f "$dest/.checked" ] && [ "$(cat "$dest/.checked")" = "$version" ]; then
    exit 0
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A deb-src entry for the suites the machine already installs from.
src_list=/etc/apt/sources.list.d/vts-deb-src.sources
if ! apt-get source --print-uris "$package=$version" >/dev/null 2>&1; then
    if [ ! -f "$src_list" ]; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                | as_root tee "$src_list" >/dev/null
        else
            grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
                | as_root tee /etc/apt/sources.list.d/vts-deb-src.list >/dev/null
        fi
    fi
    as_root apt-get update >/dev/null
fi

mkdir -p "$downloads"
(cd "$downloads" && apt-get source --download-only "$package=$version" >/dev/null)

# Every file of the source package must be listed with its checksum.
for f in "$downloads"/*; do
    name=$(basename "$f")
    expected=$(awk -v n="$name" '$2 == n { print $1 }' "$sums")
    if [ -z "$expected" ]; then
        echo "fetch-debian-source: $name has no recorded checksum in $sums" >&2
        exit 1
    fi
    actual=$(sha256sum "$f" | cut -d' ' -f1)
    if [ "$actual" != "$expected" ]; then
        echo "fetch-debian-source: $name: checksum $actual, expected $expected" >&2
        exit 1
    fi
done

rm -rf "$dest"
mkdir -p third_party/src
dsc=$(ls "$downloads"/*.dsc)
dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
echo "$version" > "$dest/.checked"
