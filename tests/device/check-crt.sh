#!/usr/bin/env bash
# Compares the C runtime functions the product's objects call with what the device's C
# runtime documents.
#   check-crt.sh NM COMPILER LIST OBJECT...
# A symbol counts as a C runtime call when the product objects leave it undefined, none of
# them defines it, and the mingw-w64 C runtime libraries (msvcrt, mingwex, mingw32, moldname)
# define it. So Win32 functions (checked against the import lists), the C++ runtime and
# compiler helpers (libstdc++, libgcc: the device toolchain brings its own) and libraries
# such as zlib are not taken for the C runtime. Each call must be on the list.
set -euo pipefail
nm=$1 compiler=$2 list=$3
shift 3

# i686 C names carry one leading underscore; imported ones are also reached as __imp_NAME.
plain() { sed -e 's/^__imp_//' -e 's/^_//'; }

crt_libraries=()
for library in libmsvcrt.a libmingwex.a libmingw32.a libmoldname.a; do
    path=$("$compiler" -print-file-name=$library)
    [ -f "$path" ] || { echo "no $library beside $compiler"; exit 1; }
    crt_libraries+=("$path")
done
crt=$("$nm" --defined-only "${crt_libraries[@]}" 2>/dev/null | awk 'NF == 3 { print $3 }' | plain | sort -u)

undefined=$("$nm" -u "$@" | awk 'NF == 2 { print $2 }' | sort -u)
defined=$("$nm" --defined-only "$@" | awk 'NF == 3 { print $3 }' | sort -u)
calls=$(comm -23 <(echo "$undefined") <(echo "$defined") | plain | sort -u |
        comm -12 - <(echo "$crt"))

allowed=$(grep -v '^#' "$list" | awk 'NF { print $1 }' | sort -u)
unknown=$(comm -23 <(echo "$calls") <(echo "$allowed"))
if [ -n "$unknown" ]; then
    echo "C runtime functions the device's C runtime does not document, called from:"
    "$nm" -A -u "$@" | awk '{ n = split($1, part, "/"); sub(/:$/, "", part[n]); print $NF, part[n] }' |
        sed -e 's/^__imp_//' -e 's/^_//' | sort -u |
        awk 'NR == FNR { wanted[$1] = 1; next }
             $1 in wanted { callers[$1] = callers[$1] " " $2 }
             END { for (name in callers) print "  " name ":" callers[name] }' <(echo "$unknown") - |
        sort
    exit 1
fi
echo "$(echo "$calls" | grep -c .) C runtime functions, all on $(basename "$list")"
