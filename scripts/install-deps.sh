#!/usr/bin/env bash
# Installs the Debian 12 packages the builds and tests need. Safe to run again: it only
# installs what is missing. Run as root, or with sudo available.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
    wine wine32:i386 locales xvfb x11-apps x11-utils x11-xserver-utils xdotool imagemagick
    tigervnc-viewer vncsnapshot libvncserver-dev pkg-config
    zlib1g-dev libz-mingw-w64-dev x11vnc xclip xsel xtightvncviewer gvncviewer
    libx11-dev libxfixes-dev
    novnc websockify chromium valgrind
    dpkg-dev libbearssl-dev libjpeg62-turbo-dev
    openssl libssl-dev
)
# The browser tests drive Chromium from Node.js; the machine's own Node.js is kept when present.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# The German device tests run Wine on the ISO-8859-15 code page, which its German layout's
# characters go through.
if ! locale -a 2>/dev/null | grep -qx 'de_DE@euro'; then
    if grep -q '^# *de_DE@euro ISO-8859-15' /etc/locale.gen; then
        as_root sed -i 's/^# *\(de_DE@euro ISO-8859-15\)/\1/' /etc/locale.gen
    elif ! grep -q '^de_DE@euro ISO-8859-15' /etc/locale.gen; then
        echo 'de_DE@euro ISO-8859-15' | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen
fi

# The C libraries the device build compiles from source, at the host suite's versions.
scripts_dir=$(dirname "$0")
"$scripts_dir/fetch-debian-source.sh" bearssl 0.6+dfsg.1-3
"$scripts_dir/fetch-debian-source.sh" libjpeg-turbo 1:2.1.5-2
