#!/bin/sh
# Installs the test's Node.js packages (package-lock.json) into the build folder given, once
# per lock file: npm ci again only when the lock has changed.
set -eu
cd "$1"
if [ -f node_modules/.vts-lock ] && cmp -s package-lock.json node_modules/.vts-lock; then
    exit 0
fi
npm ci --no-audit --no-fund
cp package-lock.json node_modules/.vts-lock
