#!/usr/bin/env bash
# MIF import and export timed against ogr2ogr: 1,000,000 points and 100,000 regions (the
# benchmark generator's points and polygons sets at the given scale).
#
# vecconv: MIF -> VCT (import) and VCT -> MIF directory (export).
# ogr2ogr: MIF -> Shapefile and Shapefile -> MIF on the same data.
#
# Usage: VECCONV=build/vecconv bench/mif_bench.sh [--scale 1] [--runs 3]
# Environment: BENCH_DATA (default /tmp/bench-data; data of scale S in $BENCH_DATA/sS),
#   GEN_DATA (default gen_data.py beside this script), PYTHON (default /usr/bin/python3).
# Needs GNU time at /usr/bin/time and gdal-bin.
set -u -o pipefail

SCALE=1
RUNS=3
while [ $# -gt 0 ]; do
    case "$1" in
        --scale) SCALE="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        *) echo "mif_bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
BENCH_DATA="${BENCH_DATA:-/tmp/bench-data}"
GEN_DATA="${GEN_DATA:-$(cd "$(dirname "$0")" && pwd)/gen_data.py}"
PYTHON="${PYTHON:-/usr/bin/python3}"
DATA="$BENCH_DATA/s$(printf '%g' "$SCALE")"

for set in points polygons; do
    if [ ! -f "$DATA/$set.mif" ] || [ ! -f "$DATA/$set.shp" ]; then
        "$PYTHON" "$GEN_DATA" "$DATA" --scale "$SCALE" --only points,polygons || exit 1
        break
    fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/mif-bench-XXXXXX")" || exit 1
trap 'rm -rf "$WORK"' EXIT

# Median wall time (s) and peak RSS (MB) of RUNS runs of a command; $1 cleans up before each.
measure() {
    local clean="$1"; shift
    local times=() rss=()
    for ((i = 0; i < RUNS; i++)); do
        eval "$clean"
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>&1 || { echo failed; return; }
        read -r t m <"$WORK/time"
        times+=("$t"); rss+=("$m")
    done
    local mt mr
    mt=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p")
    mr=$(printf '%s\n' "${rss[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p")
    printf '%8.2f s %7.0f MB' "$mt" "$(echo "$mr / 1024" | bc -l)"
}

printf '%-9s %-28s %-20s\n' set conversion "median time, RSS"
for set in points polygons; do
    printf '%-9s %-28s %s\n' "$set" "vecconv MIF -> VCT" \
        "$(measure "rm -f $WORK/$set.vct" "$VECCONV" -q "$DATA/$set.mif" "$WORK/$set.vct")"
    printf '%-9s %-28s %s\n' "$set" "vecconv VCT -> MIF" \
        "$(measure "rm -rf $WORK/mif" "$VECCONV" -q "$WORK/$set.vct" "$WORK/mif" -t mif)"
    printf '%-9s %-28s %s\n' "$set" "ogr2ogr MIF -> Shapefile" \
        "$(measure "rm -rf $WORK/shp; mkdir $WORK/shp" ogr2ogr -f "ESRI Shapefile" \
            -lco ENCODING=CP936 "$WORK/shp" "$DATA/$set.mif")"
    printf '%-9s %-28s %s\n' "$set" "ogr2ogr Shapefile -> MIF" \
        "$(measure "rm -rf $WORK/gmif; mkdir $WORK/gmif" ogr2ogr -f "MapInfo File" \
            -dsco FORMAT=MIF -lco ENCODING=CP936 "$WORK/gmif/$set.mif" "$DATA/$set.shp")"
done
