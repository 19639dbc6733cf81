#!/usr/bin/env bash
# The C runtime check catches a planted call the device's C runtime lacks, names it, and
# passes an object that calls only what the list holds.
#   check-crt-selftest.sh NM COMPILER LIST
set -euo pipefail
nm=$1 compiler=$2 list=$3
check=$(dirname "$0")/check-crt.sh
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT

# name | expected outcome | symbol the failure names | source
cases=(
    "errno|fail|_errno|#include <errno.h>
int Planted() { errno = 0; return errno; }"
    "vsnprintf|fail|__mingw_vsnprintf|#include <stdarg.h>
#include <stdio.h>
int Planted(char* b, const char* f, va_list a) { return vsnprintf(b, 8, f, a); }"
    "iso-swprintf|fail|__mingw_vsnwprintf|#include <wchar.h>
int Planted(wchar_t* b, int n) { return swprintf(b, 8, L\"%d\", n); }"
    "documented|pass||#include <string.h>
#include <stdio.h>
#include <stdarg.h>
unsigned Planted(const char* s, char* b, const char* f, va_list a) { return strlen(s) + _vsnprintf(b, 8, f, a); }"
)
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name outcome symbol _ <<<"$entry"
    source=${entry#*|*|*|}
    printf '%s\n' "$source" > "$planted/$name.cpp"
    "$compiler" -c -O1 -o "$planted/$name.obj" "$planted/$name.cpp"
    if output=$("$check" "$nm" "$compiler" "$list" "$planted/$name.obj"); then
        result=pass
    else
        result=fail
    fi
    if [ "$result" != "$outcome" ]; then
        echo "$name: the check gave $result, expected $outcome"
        echo "$output"
        failed=1
    elif [ -n "$symbol" ] && ! grep -q "^  $symbol: $name.obj" <<<"$output"; then
        echo "$name: the failure does not name $symbol:"
        echo "$output"
        failed=1
    fi
done
exit $failed
