#!/usr/bin/env bash
# The E00 pipelines on the bench data of one scale: hubs made from the shapefiles (points,
# lines, polygons), each exported to E00, the polygons' topology built alone, and the E00 of
# the lines read back to VCT, plain and compressed by e00conv (FULL). Prints per case the best
# wall time of RUNS, MB/s of the source and the peak RSS of that run.
#
# Usage: VECCONV=build/vecconv bench/e00_scale.sh DATADIR [RUNS] [HUBMAKER]
#   DATADIR   holds points.shp, lines.shp, polygons.shp (shared/bench data, e.g. .../s1)
#   HUBMAKER  the vecconv that makes the hubs and the E00 to read (default: $VECCONV), so that
#             two builds compare on the same inputs
# Needs GNU time at /usr/bin/time; the compressed case needs e00conv (e00compr).
set -u -o pipefail
DATA="${1:?data directory}"
RUNS="${2:-3}"
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
MAKER="${3:-$VECCONV}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e00-scale-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

best() {  # best wall time of RUNS: label, source, then the vecconv arguments
    local label="$1" src="$2"
    shift 2
    local size
    size=$(stat -c %s "$src")
    local bestWall="" bestRss=""
    for _ in $(seq 1 "$RUNS"); do
        rm -rf "$WORK/out"*
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$VECCONV" -q "$@" >/dev/null 2>"$WORK/err" ||
            { echo "$label FAILED"; cat "$WORK/err"; return; }
        read -r wall rss <"$WORK/time"
        if [ -z "$bestWall" ] || awk -v a="$wall" -v b="$bestWall" 'BEGIN { exit !(a < b) }'; then
            bestWall=$wall
            bestRss=$rss
        fi
    done
    awk -v l="$label" -v w="$bestWall" -v s="$size" -v r="$bestRss" 'BEGIN {
        printf "%-22s %7.2f s %8.1f MB/s %8.1f MiB (source %.0f MB)\n", l, w, s / 1e6 / w, r / 1024, s / 1e6 }'
}

for ds in points lines polygons; do
    [ -f "$DATA/$ds.shp" ] || continue
    "$MAKER" -q "$DATA/$ds.shp" "$WORK/$ds.vct" >/dev/null 2>&1 || { echo "$ds: no hub"; continue; }
    best "vct->e00 $ds" "$WORK/$ds.vct" "$WORK/$ds.vct" "$WORK/out.e00" -t e00
done
if [ -f "$WORK/polygons.vct" ]; then
    best "topology polygons" "$WORK/polygons.vct" --topology "$WORK/polygons.vct" "$WORK/out.vct"
fi
if [ -f "$WORK/lines.vct" ]; then
    "$MAKER" -q "$WORK/lines.vct" "$WORK/lines.e00" -t e00 >/dev/null 2>&1
    best "e00->vct lines" "$WORK/lines.e00" "$WORK/lines.e00" "$WORK/out.vct"
    if command -v e00conv >/dev/null; then
        e00conv "$WORK/lines.e00" "$WORK/linesc.e00" FULL >/dev/null 2>&1
        best "e00(compr)->vct lines" "$WORK/linesc.e00" "$WORK/linesc.e00" "$WORK/out.vct"
    fi
fi
