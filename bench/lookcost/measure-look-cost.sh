#!/bin/sh
# Runs the look-cost benchmark under callgrind and prints, for each screen size and phase, the
# instructions and display bytes read per look, the cost of an idle second on this schedule,
# and an estimate for a 500 MHz x86 (one instruction per cycle) reading display memory at
# 200 MB/s, with the idle pace the watcher would choose there (looks within 3 % of the time).
#   bench/lookcost/measure-look-cost.sh build/host/bench/vts_lookcost_bench [SCREENS_DIR]
set -eu
program=${1:?usage: measure-look-cost.sh PROGRAM [SCREENS_DIR]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then set -- --screens "$2"; else set --; fi
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$program" --work "$work" "$@" \
    >"$work/bytes.txt" 2>"$work/valgrind.log"
for dump in "$work"/cg.out.*; do
    desc=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^totals: //p' "$dump" | cut -d' ' -f1)
    [ -n "$desc" ] && echo "$desc $total"
done >"$work/instructions.txt"
awk '
    FNR == NR { split($1, key, "-"); ir[key[1] " " key[2]] = $2 / key[3]; next }
    FNR == 1 { next }
    { bytes[$1 " " $2] = $4; if (!seen[$1]++) order[++n] = $1 }
    END {
        printf "| screen | look | instructions | bytes read | device estimate |\n"
        printf "|---|---|---:|---:|---:|\n"
        split("idle active change complete", phases, " ")
        for (i = 1; i <= n; ++i) {
            for (p = 1; p <= 4; ++p) {
                k = order[i] " " phases[p]
                ms[k] = ir[k] / 500e6 * 1000 + bytes[k] / 200e6 * 1000
                printf "| %s | %s | %.0f | %.0f | %.2f ms |\n", order[i], phases[p], ir[k], bytes[k], ms[k]
            }
        }
        printf "\n| screen | idle second here (25 looks) | device: idle pace | device: idle CPU | device: a change costs |\n"
        printf "|---|---:|---:|---:|---:|\n"
        for (i = 1; i <= n; ++i) {
            k = order[i] " idle"
            pace = ms[k] * 100 / 3; if (pace < 40) pace = 40
            printf "| %s | %.2f M instructions, %.1f MB | %.0f ms | %.1f %% | %.2f ms |\n", order[i],
                25 * ir[k] / 1e6, 25 * bytes[k] / 1e6, pace, 100 * ms[k] / pace,
                ms[order[i] " change"] - ms[k]
        }
    }' "$work/instructions.txt" "$work/bytes.txt"
