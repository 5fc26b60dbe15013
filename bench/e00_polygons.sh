#!/usr/bin/env bash
# Times the E00 export of a hub without topology that holds polygons (the arcs are built on the
# way) and the topology build alone (--topology), on polygons.shp of the bench data. Prints per
# run: case, wall seconds, MB/s of hub text, peak RSS.
#
# Usage: VECCONV=build/vecconv bench/e00_polygons.sh DATADIR [RUNS]
#   DATADIR  holds polygons.shp (bench/gen_data.py)
set -u -o pipefail
DATA="${1:?data directory}"
RUNS="${2:-3}"
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e00-polygons-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

"$VECCONV" -q "$DATA/polygons.shp" "$WORK/polygons.vct" >/dev/null || exit 1
size=$(stat -c %s "$WORK/polygons.vct")
run() {  # NAME ARGS...
    local name=$1
    shift
    for i in $(seq 1 "$RUNS"); do
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$VECCONV" -q "$@" >/dev/null 2>"$WORK/err" ||
            { echo "$name FAILED"; cat "$WORK/err"; return; }
        read -r wall rss <"$WORK/time"
        awk -v d="$name" -v w="$wall" -v s="$size" -v r="$rss" 'BEGIN {
            printf "%-9s %7.2f s %8.1f MB/s %8.1f MiB (hub %.0f MB)\n", d, w, s / 1e6 / w, r / 1024, s / 1e6 }'
    done
}
run e00 "$WORK/polygons.vct" "$WORK/out.e00" -t e00
run topology --topology "$WORK/polygons.vct" "$WORK/topo.vct"
