#!/usr/bin/env bash
# E00 import timed: a generated grid coverage (e00_gen.py: 100,000 polygons, 200,650 arcs by
# default) converted to VCT, plain and compressed by e00conv (FULL); reports the median wall
# time, the E00 text read per second and the peak RSS.
#
# Usage: VECCONV=build/vecconv bench/e00_import.sh [--nx 400 --ny 250] [--runs 3]
# Needs GNU time at /usr/bin/time, python3 and (for the compressed run) e00compr.
set -u -o pipefail
NX=400
NY=250
RUNS=3
while [ $# -gt 0 ]; do
    case "$1" in
        --nx) NX="$2"; shift 2 ;;
        --ny) NY="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        *) echo "e00_import.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e00-bench-XXXXXX")" || exit 1
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/e00_gen.py" "$WORK/grid.e00" --nx "$NX" --ny "$NY" || exit 1
command -v e00conv >/dev/null && e00conv "$WORK/grid.e00" "$WORK/gridz.e00" FULL >/dev/null
plain=$(stat -c %s "$WORK/grid.e00")

printf '%-22s %10s %10s %10s %8s\n' input "size MB" "time s" "E00 MB/s" "RSS MB"
for f in grid gridz; do
    [ -f "$WORK/$f.e00" ] || continue
    times=(); rss=()
    for ((i = 0; i < RUNS; i++)); do
        rm -f "$WORK/out.vct"
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$VECCONV" -q "$WORK/$f.e00" "$WORK/out.vct" \
            >/dev/null 2>&1 || { echo "$f: conversion failed"; exit 1; }
        read -r t m <"$WORK/time"
        times+=("$t"); rss+=("$m")
    done
    t=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p")
    m=$(printf '%s\n' "${rss[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p")
    size=$(stat -c %s "$WORK/$f.e00")
    # The rate counts the uncompressed E00 text, also for the compressed file.
    printf '%-22s %10.1f %10.2f %10.1f %8.0f\n' "$f.e00" "$(echo "$size / 1048576" | bc -l)" "$t" \
        "$(echo "$plain / 1048576 / $t" | bc -l)" "$(echo "$m / 1024" | bc -l)"
done
