#!/usr/bin/env bash
# Compares the functions a device program imports with its checked-in list.
#   check-imports.sh OBJDUMP PROGRAM LIST
# The list has one "DLL!Function" per line, optionally followed by a mark ("desktop-only":
# used only on the desktop side of the device switch; "runtime": imported by the compiler's
# runtime libraries, which the device toolchain brings its own of). Lines starting with # are
# comments. A function that is new, or gone, fails the test: each one is a conscious choice
# against what Windows Embedded Compact 7 provides.
set -euo pipefail
objdump=$1 program=$2 list=$3

actual=$("$objdump" -p "$program" | awk '
    /DLL Name:/ { dll = tolower($3); next }
    dll != "" && /^\t[0-9a-f]+\t *[0-9]+ +[^ ]/ { print dll "!" $3; next }
    dll != "" && /^$/ { dll = "" }
' | sort -u)
expected=$(grep -v '^#' "$list" | awk 'NF { print tolower(substr($1, 1, index($1, "!"))) substr($1, index($1, "!") + 1) }' | sort -u)

if [ "$actual" != "$expected" ]; then
    echo "imports of $(basename "$program") differ from $list:"
    diff <(echo "$expected") <(echo "$actual") | sed -n 's/^</  no longer imported:/p; s/^>/  new, not on the list:/p'
    exit 1
fi
echo "$(basename "$program"): $(echo "$actual" | wc -l) imports, all on the list"
